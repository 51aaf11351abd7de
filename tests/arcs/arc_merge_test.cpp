// Merging arcs and its undo on a real book file: what moves, what the record
// says, and that every refusal, of the merge or of an undo whose record is
// malformed or stale, leaves the arcs and chapters as they were.
#include "arcs/arc_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "json/parse.h"
#include "support/fixture_book.h"
#include "support/rows.h"

namespace quillstead::arcs {
namespace {

using testing::exec_ok;
using testing::rows_of;

// Top arcs 1 甲 (sub-arc 6), 2 乙 (sub-arcs 3 and the deleted 4), 5 丙, the
// deleted 7 丁 (sub-arc 8). Chapters 100.. of draft 1; 104 is soft-deleted,
// 108 belongs to another draft.
constexpr const char* kArcsAndChapters = R"sql(
  INSERT INTO arcs (id, parent_id, title, color) VALUES
    (1, NULL, '甲', 0), (2, NULL, '乙', 1), (3, 2, '乙一', -1), (4, 2, '乙二', 5),
    (5, NULL, '丙', 2), (6, 1, '甲一', -1), (7, NULL, '丁', 3), (8, 7, '丁一', -1);
  UPDATE arcs SET deleted_at = '2026-01-01T00:00:00Z' WHERE id IN (4, 7);
  INSERT INTO chapters (id, title, sort, content, arc_id, arc_by_author, draft_id) VALUES
    (100, '一', 100, '甲章', 1, 0, 1), (101, '二', 101, '乙章', 2, 0, 1),
    (102, '三', 102, '乙一章', 3, 0, 1), (103, '四', 103, '乙二章', 4, 1, 1),
    (104, '五', 104, '删章', 2, 0, 1), (105, '六', 105, '丙章', 5, 0, 1),
    (106, '七', 106, '甲一章', 6, 0, 1), (107, '八', 107, '无章', NULL, 0, 1),
    (108, '九', 108, '二稿章', 2, 0, 2);
  UPDATE chapters SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = 104;
)sql";

// Fills a fresh book with the rows above and offers ways to compare it over time. The tests share
// one pattern: take state(), then merge, undo or tamper, and take it again, so that an undo or a
// refusal has to give back the same rows, change_status included.
class ArcMerge : public testing::FixtureBook {
 protected:
  void SetUp() override {
    // Chapter 108 is placed in this second draft. reset() leaves drafts alone, so the row is
    // inserted here rather than with the arcs and chapters, which are inserted again on each
    // reset.
    exec_ok(conn, "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'novel', '二稿', 1)");
    exec_ok(conn, kArcsAndChapters);
  }
  // Back to the rows of SetUp.
  void reset() {
    // All arcs have to go because the inserts reuse the fixed ids 1 to 8. Chapters are cleared
    // from id 100 up, the range those inserts fill.
    exec_ok(conn, "DELETE FROM chapters WHERE id >= 100; DELETE FROM arcs;");
    exec_ok(conn, kArcsAndChapters);
  }

  // Everything a merge or an undo may touch.
  std::vector<std::string> state() {
    // Sorting by id makes two dumps comparable line by line. deleted_at is read as stored, so an
    // undo must leave the exact time on arc 4 and not merely some deletion mark.
    return testing::dump_tables(
        conn, {"SELECT id, parent_id, title, color, source, deleted_at FROM arcs ORDER BY id",
               "SELECT id, arc_id, arc_by_author, change_status FROM chapters "
               "WHERE id >= 100 ORDER BY id"});
  }
  std::vector<std::string> chapter_arcs() {
    // change_status is left out here because a merge refreshes it on the chapters it records; the
    // expected rows then state nothing but the placement.
    return rows_of(conn,
                   "SELECT id, arc_id, arc_by_author FROM chapters WHERE id >= 100 ORDER BY id");
  }
  ArcMergeUndo merged(std::int64_t target, std::vector<std::int64_t> sources) {
    auto undo = merge_arcs(conn, target, sources);
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed merge is
    // reported here and an empty record is returned. The message is built only on failure, so
    // error() is not read after a success.
    EXPECT_TRUE(undo.has_value()) << undo.error().debug();
    return undo ? *undo : ArcMergeUndo{};
  }
};

// Entries in id order, since the record imposes none.
std::string record_text(ArcMergeUndo undo) {
  // undo is a by-value copy, so sorting leaves the caller's record as merge_arcs gave it. The
  // children are not sorted, which means the expected texts also fix their order.
  for (auto& s : undo.sources)
    std::sort(s.chapters.begin(), s.chapters.end(),
              [](const auto& a, const auto& b) { return a.chapter_id < b.chapter_id; });
  return write_arc_merge_undo(undo).dump();
}

TEST_F(ArcMerge, FoldsATopArcWithItsSubArcsAndUndoesItExactly) {
  const auto before = state();
  const auto undo = merged(1, {2});
  // The record holds each chapter's arc and author flag from before the merge, which the merge
  // overwrites: chapter 103 was already the author's, the others were not. Soft-deleted rows are
  // recorded too, as chapter 104 and sub-arc 4 show, while chapter 108 of the other draft is
  // absent.
  EXPECT_EQ(record_text(undo),
            R"({"targetId":1,"sources":[{"id":2,"chapters":[)"
            R"({"chapterId":101,"arcId":2,"author":false},)"
            R"({"chapterId":102,"arcId":3,"author":false},)"
            R"({"chapterId":103,"arcId":4,"author":true},)"
            R"({"chapterId":104,"arcId":2,"author":false}],"children":[3,4]}]})");
  // Own chapters into the kept arc, sub-arc chapters stay in their sub-arcs,
  // all marked as the author's; the other draft's chapter is left alone.
  EXPECT_EQ(chapter_arcs(),
            (std::vector<std::string>{"100|1|0", "101|1|1", "102|3|1", "103|4|1", "104|1|1",
                                      "105|5|0", "106|6|0", "107|NULL|0", "108|2|0"}));
  // The folded arc keeps its row and is only marked deleted, so an undo can revive it. Sub-arcs 3
  // and 4 now hang under arc 1, and 4 stays deleted.
  EXPECT_EQ(rows_of(conn, "SELECT id, parent_id, deleted_at IS NOT NULL FROM arcs WHERE id <= 4"),
            (std::vector<std::string>{"1|NULL|0", "2|NULL|1", "3|1|0", "4|1|1"}));

  ASSERT_TRUE(undo_arc_merge(conn, undo).has_value());
  EXPECT_EQ(state(), before);
}

TEST_F(ArcMerge, FoldsSubArcsOfDifferentTopArcsAndSeveralSourcesInOrder) {
  const auto before = state();
  // Sub-arc 6 lies under arc 1 and sub-arc 3 under arc 2: two arcs need the same level to be
  // merged, not the same parent. A sub-arc has nothing below it, so its children list is empty.
  const auto undo = merged(6, {3});
  EXPECT_EQ(record_text(undo), R"({"targetId":6,"sources":[{"id":3,"chapters":[)"
                               R"({"chapterId":102,"arcId":3,"author":false}],"children":[]}]})");
  EXPECT_EQ(rows_of(conn, "SELECT arc_id, arc_by_author FROM chapters WHERE id = 102"),
            std::vector<std::string>{"6|1"});
  ASSERT_TRUE(undo_arc_merge(conn, undo).has_value());
  EXPECT_EQ(state(), before);

  // After this merge sub-arcs 6, 3 and 4 all lie under arc 5. The separate children lists are what
  // tells the undo that 6 goes back to arc 1 and 3 and 4 to arc 2.
  const auto both = merged(5, {1, 2});
  ASSERT_EQ(both.sources.size(), 2u);
  EXPECT_EQ(both.sources[0].children, std::vector<std::int64_t>{6});
  EXPECT_EQ(both.sources[1].children, (std::vector<std::int64_t>{3, 4}));
  ASSERT_TRUE(undo_arc_merge(conn, both).has_value());
  EXPECT_EQ(state(), before);
}

// A status no refresh would write marks which chapters each step refreshed:
// every recorded chapter, and no other.
TEST_F(ArcMerge, RefreshesTheChangeStatusOfEveryMovedChapter) {
  const char* status =
      "SELECT id, change_status FROM chapters WHERE id IN (101, 102, 105) ORDER BY id";
  // Chapter 105 lies in arc 5, which takes no part, so its mark must survive. Chapter 102 stays in
  // its sub-arc and is refreshed all the same.
  exec_ok(conn, "UPDATE chapters SET change_status = 'clean' WHERE id IN (101, 102, 105)");
  const auto undo = merged(1, {2});
  EXPECT_EQ(rows_of(conn, status), (std::vector<std::string>{"101|new", "102|new", "105|clean"}));
  // The merge has already turned two marks into new, so they are set again; otherwise the undo's
  // own refresh could not be seen.
  exec_ok(conn, "UPDATE chapters SET change_status = 'clean' WHERE id IN (101, 102, 105)");
  ASSERT_TRUE(undo_arc_merge(conn, undo).has_value());
  EXPECT_EQ(rows_of(conn, status), (std::vector<std::string>{"101|new", "102|new", "105|clean"}));
}

TEST_F(ArcMerge, RefusalsLeaveEveryArcAndChapterAsItWas) {
  // The pair of kept arc 7 and no sources shows that the kept arc is checked before the number of
  // sources. In the last case arcs 2 and 5 are valid and arc 3 is refused after them, so the work
  // already done has to be rolled back.
  struct Case {
    std::int64_t target;
    std::vector<std::int64_t> sources;
    std::string_view text;
  } cases[] = {
      {1, {}, kMergeTooFewText},
      {7, {}, kMergeArcMissingText},  // a deleted kept arc
      {99, {2}, kMergeArcMissingText},
      {1, {1}, kMergeSameLevelText},
      {1, {2, 2}, kMergeSameLevelText},
      {1, {3}, kMergeSameLevelText},        // a top arc and a sub-arc
      {3, {1}, kMergeSameLevelText},        // and the other way round
      {1, {7}, kMergeArcMissingText},       // deleted
      {6, {8}, kMergeArcMissingText},       // under a deleted top arc
      {6, {4}, kMergeArcMissingText},       // a deleted sub-arc
      {1, {2, 5, 3}, kMergeSameLevelText},  // the first two were folded already
  };
  const auto before = state();
  for (const auto& c : cases) {
    auto r = merge_arcs(conn, c.target, c.sources);
    ASSERT_FALSE(r.has_value()) << c.target;
    EXPECT_EQ(r.error(), AppError::lore(std::string(c.text))) << c.target;
    EXPECT_EQ(state(), before) << c.target;
    // A refusal must also end its transaction; one left open would carry over into the next case
    // on the same connection.
    EXPECT_FALSE(conn.in_transaction());
  }
}

TEST_F(ArcMerge, ReadsTheRecordItWritesAndRefusesAnyOtherShape) {
  const auto undo = merged(1, {2});
  // The record goes through its dumped text and back, so the comparison covers the written form as
  // well as the reader.
  auto round = read_arc_merge_undo(json::Json::parse(write_arc_merge_undo(undo).dump()));
  ASSERT_TRUE(round.has_value()) << round.error();
  EXPECT_EQ(*round, undo);

  // Each text is well-formed JSON, so the refusal has to come from the reader. Missing keys and
  // extra keys are refused at each level, and so is a number with a decimal point, even 1.0. The
  // last number is 2^63, one more than a signed 64-bit integer can hold.
  const char* bad[] = {
      R"({"targetId":1,"sources":[],"extra":0})",
      R"({"sources":[]})",
      R"({"targetId":1})",
      R"({"targetId":1.0,"sources":[]})",
      R"({"targetId":"1","sources":[]})",
      R"({"targetId":1,"sources":{}})",
      R"({"targetId":1,"sources":[{"id":2,"chapters":[]}]})",
      R"({"targetId":1,"sources":[{"id":2,"chapters":[],"children":[],"x":1}]})",
      R"({"targetId":1,"sources":[{"id":2,"chapters":[],"children":[3.5]}]})",
      R"({"targetId":1,"sources":[{"id":2,"chapters":[{"chapterId":101,"arcId":2}],"children":[]}]})",
      R"({"targetId":1,"sources":[{"id":2,"chapters":[{"chapterId":101,"author":true}],"children":[]}]})",
      R"({"targetId":1,"sources":[{"id":2,"chapters":[{"chapterId":101,"arcId":2,"author":null}],"children":[]}]})",
      R"({"targetId":1,"sources":[{"id":2,"chapters":[{"chapterId":101,"arcId":2,"author":true,"x":0}],"children":[]}]})",
      R"({"targetId":1,"sources":[{"id":2,"chapters":[[101,2,true]],"children":[]}]})",
      R"([1,[]])",
      R"({"targetId":9223372036854775808,"sources":[]})",
  };
  for (const char* text : bad)
    EXPECT_FALSE(read_arc_merge_undo(json::Json::parse(text)).has_value()) << text;
}

TEST_F(ArcMerge, AStaleOrForgedUndoIsRefusedWhole) {
  struct Case {
    const char* name;
    // Receives the database and the record after the merge, and spoils one of them. Edits to
    // chapters[0] must work for whichever chapter comes first, since the order of the entries is
    // not fixed.
    std::function<void(db::Connection&, ArcMergeUndo&)> change;
    std::string_view text;
    // The merge to run before the change. Most cases keep this default of folding arc 2 into arc
    // 1; the last two fold sub-arc 3 into sub-arc 6.
    std::int64_t target = 1;
    std::vector<std::int64_t> sources = {2};
  } cases[] = {
      {"undone already", [](auto& c, auto& u) { ASSERT_TRUE(undo_arc_merge(c, u)); },
       kMergeUndoStaleText},
      {"a chapter moved since",
       [](auto& c, auto&) { exec_ok(c, "UPDATE chapters SET arc_id = 5 WHERE id = 101"); },
       kMergeUndoStaleText},
      {"a chapter taken out of its sub-arc",
       [](auto& c, auto&) { exec_ok(c, "UPDATE chapters SET arc_id = NULL WHERE id = 102"); },
       kMergeUndoStaleText},
      {"a sub-arc moved since",
       [](auto& c, auto&) { exec_ok(c, "UPDATE arcs SET parent_id = 5 WHERE id = 3"); },
       kMergeUndoStaleText},
      {"the folded arc restored by hand",
       [](auto& c, auto&) { exec_ok(c, "UPDATE arcs SET deleted_at = NULL WHERE id = 2"); },
       kMergeUndoStaleText},
      {"the kept arc deleted since",
       [](auto& c, auto&) { exec_ok(c, "UPDATE arcs SET deleted_at = 'x' WHERE id = 1"); },
       kMergeArcMissingText},
      {"no folded arc", [](auto&, auto& u) { u.sources.clear(); }, kMergeTooFewText},
      {"the kept arc folded", [](auto&, auto& u) { u.sources[0].id = 1; }, kMergeSameLevelText},
      {"a folded arc twice", [](auto&, auto& u) { u.sources.push_back(u.sources[0]); },
       kMergeSameLevelText},
      {"a folded arc of the other level", [](auto&, auto& u) { u.sources[0].id = 4; },
       kMergeSameLevelText},
      {"an arc of no row", [](auto&, auto& u) { u.sources[0].id = 99; }, kMergeArcMissingText},
      {"a live arc that was never folded", [](auto&, auto& u) { u.sources[0].id = 5; },
       kMergeUndoStaleText},
      {"a chapter of another arc", [](auto&, auto& u) { u.sources[0].chapters[0].arc_id = 5; },
       kMergeUndoStaleText},
      {"a chapter without arc", [](auto&, auto& u) { u.sources[0].chapters[0].arc_id.reset(); },
       kMergeUndoStaleText},
      {"a chapter of no row", [](auto&, auto& u) { u.sources[0].chapters[0].chapter_id = 999; },
       kMergeUndoStaleText},
      {"a chapter of another draft",
       [](auto&, auto& u) { u.sources[0].chapters[0].chapter_id = 108; }, kMergeUndoStaleText},
      {"a chapter listed twice",
       [](auto&, auto& u) { u.sources[0].chapters.push_back(u.sources[0].chapters[0]); },
       kMergeUndoStaleText},
      {"a child not under the kept arc", [](auto&, auto& u) { u.sources[0].children.push_back(8); },
       kMergeUndoStaleText},
      {"a child listed twice", [](auto&, auto& u) { u.sources[0].children.push_back(3); },
       kMergeUndoStaleText},
      // A folded sub-arc comes back only under a live top arc, and has no
      // sub-arcs of its own to hand back.
      {"a sub-arc whose top arc went since",
       [](auto& c, auto&) { exec_ok(c, "UPDATE arcs SET deleted_at = 'x' WHERE id = 2"); },
       kMergeUndoStaleText,
       6,
       {3}},
      {"a sub-arc naming children",
       [](auto& c, auto& u) {
         // Arc 4 is first put under the kept arc 6, so the named child does lie where an undo
         // would look for it. What remains to refuse is that the folded arc is itself a sub-arc.
         exec_ok(c, "UPDATE arcs SET parent_id = 6 WHERE id = 4");
         u.sources[0].children.push_back(4);
       },
       kMergeUndoStaleText,
       6,
       {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case leaves its merge and its change in the tables, so the next one has to start from
    // the original rows.
    reset();
    auto undo = merged(c.target, c.sources);
    c.change(conn, undo);
    // The snapshot is taken after the change, because a refused undo has to keep the altered rows
    // as they are and not return to those before the merge.
    const auto before = state();
    auto r = undo_arc_merge(conn, undo);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), AppError::lore(std::string(c.text)));
    EXPECT_EQ(state(), before);
  }
}

}  // namespace
}  // namespace quillstead::arcs
