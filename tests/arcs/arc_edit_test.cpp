/*
 * Checks the edits an author makes to arcs, the assignment of chapters to them, and the making of
 * arcs from titles. Each test writes its starting rows directly through `ArcBook`, which can also
 * set up states the edit calls would refuse, then makes the call and compares both its answer and
 * the stored rows. Refusals are compared with a snapshot from `arc_state()`, because a call with
 * several changes must apply all of them or none. An arc counts as live only while neither it nor
 * its top arc is deleted.
 */
#include "arcs/arc_edit.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "arcs/arc_book.h"

namespace quillstead::arcs::arc_edit_test {
namespace {

using testing::ArcBook;
using testing::exec_ok;

// Builds the expected error so that kind and text are compared together.
AppError lore(std::string_view text) { return AppError::lore(std::string(text)); }

class ArcEditTest : public ArcBook {};

TEST_F(ArcEditTest, TitlesAreTrimmedAndCut) {
  struct Case {
    std::string given;
    std::string stored;
  };
  // The limit is 20 characters, not bytes: 26 Chinese characters and 25 letters are both cut to
  // 20. Trimming takes off tabs and the wide space U+3000 as well as plain spaces.
  const Case cases[] = {
      {"一二三四五六七八九十一二三四五六七八九十廿一廿二廿三",
       "一二三四五六七八九十一二三四五六七八九十"},
      {" \u3000 风起\t\u3000", "风起"},
      {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrst"},
  };
  for (const auto& c : cases) {
    auto node = create_arc(conn, c.given, std::nullopt);
    ASSERT_TRUE(node) << node.error().debug();
    EXPECT_EQ(node->title, c.stored);
    auto stored = db::query_text(conn, "SELECT title FROM arcs WHERE id = ?1", node->id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(**stored, c.stored);
  }
}

TEST_F(ArcEditTest, RefusedCreatesWriteNothing) {
  arc(1, "甲", std::nullopt, 0);
  arc(2, "甲上", 1, -1);
  arc(3, "丙", std::nullopt, 1, true);
  const std::string before = arc_state();
  struct Case {
    std::string title;
    std::optional<std::int64_t> parent;
    AppError error;
  };
  // Arc 2 is already a sub-arc, so a child would make a third level. A deleted parent and one that
  // never existed give the same error, and a good parent does not excuse an empty title.
  const Case cases[] = {
      {" \u3000 ", std::nullopt, lore(kEmptyArcTitle)},
      {"子", 2, lore(kTooDeep)},
      {"子", 3, lore(kArcNotFound)},
      {"子", 99, lore(kArcNotFound)},
      {"", 1, lore(kEmptyArcTitle)},
  };
  for (const auto& c : cases) {
    auto node = create_arc(conn, c.title, c.parent);
    ASSERT_FALSE(node) << c.title;
    EXPECT_EQ(node.error(), c.error) << node.error().debug();
  }
  EXPECT_EQ(arc_state(), before);
  // A refusal must also close its transaction, or later writes on this connection would become
  // part of it.
  EXPECT_FALSE(conn.in_transaction());
}

TEST_F(ArcEditTest, TopArcsTakeTheLeastUsedColourAndSubArcsTheirParents) {
  std::vector<std::int64_t> colors;
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 11; ++i) {
    auto node = create_arc(conn, "篇" + std::to_string(i), std::nullopt);
    ASSERT_TRUE(node) << node.error().debug();
    colors.push_back(node->color);
    ids.push_back(node->id);
  }
  // Ten colours, 0 to 9, are handed out in order. At the eleventh arc each has been used once, and
  // the tie goes to the lowest, 0.
  EXPECT_EQ(colors, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
  const std::array<std::int64_t, 1> holding_three{ids[3]};
  ASSERT_TRUE(mark_arcs_deleted(conn, holding_three, true));
  auto next = create_arc(conn, "新", std::nullopt);
  ASSERT_TRUE(next);
  // Deleted arcs do not count as users of a colour. With its only holder gone, 3 has no use left,
  // while 0 has two and the others one each.
  EXPECT_EQ(next->color, 3);

  auto sub = create_arc(conn, "分", ids[2]);
  ASSERT_TRUE(sub) << sub.error().debug();
  // The answer shows colour 2, taken from the parent, while the row keeps -1 as the mark for "no
  // colour of its own".
  EXPECT_EQ(*sub, (ArcNode{sub->id, ids[2], "分", 2, "manual", 0, std::nullopt}));
  EXPECT_EQ(count("SELECT color FROM arcs WHERE id = " + std::to_string(sub->id)), -1);
  // The answer is what the tree lists.
  auto found = find_arc(conn, sub->id);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, *sub);
}

TEST_F(ArcEditTest, UpdateChecksAndKeepsWhatIsNotGiven) {
  arc(1, "甲", std::nullopt, 2, false, "ai");
  arc(2, "甲上", 1, -1);
  arc(3, "丙", std::nullopt, 1, true);
  chapter(10, 100, 0);
  chapter(11, 100, 1, 2);
  const std::string before = arc_state();
  struct Refused {
    std::int64_t id;
    const char* title;  // nullptr: none
    std::optional<std::int64_t> color;
    AppError error;
  };
  // Only 0 to 9 can be given as a colour; -1 is refused here although sub-arc rows store it. An
  // edit with nothing in it still needs a live arc, as the second case for arc 3 shows.
  const Refused refused[] = {
      {1, nullptr, -1, lore(kNoSuchColor)},
      {1, nullptr, 10, lore(kNoSuchColor)},
      {1, "\u3000", std::nullopt, lore(kEmptyArcTitle)},
      {3, "新", std::nullopt, lore(kArcNotFound)},
      {3, nullptr, std::nullopt, lore(kArcNotFound)},
      {42, "新", 1, lore(kArcNotFound)},
  };
  for (const auto& c : refused) {
    ArcEdit edit{c.title ? std::optional<std::string>(c.title) : std::nullopt, c.color};
    auto node = update_arc(conn, c.id, edit);
    ASSERT_FALSE(node);
    EXPECT_EQ(node.error(), c.error) << node.error().debug();
  }
  EXPECT_EQ(arc_state(), before);

  // An empty edit of a live arc succeeds, writes nothing and answers the arc as it stands.
  auto same = update_arc(conn, 2, {});
  ASSERT_TRUE(same);
  // The last two values are 1 and 1 because arc 2 holds one chapter, number 11, at sort 1. Its top
  // arc holds none itself but still shows that same 1 as its last value, through the sub-arc.
  EXPECT_EQ(*same, (ArcNode{2, 1, "甲上", 2, "manual", 1, 1}));
  EXPECT_EQ(arc_state(), before);

  auto renamed = update_arc(conn, 1, {" 新名 ", std::nullopt});
  ASSERT_TRUE(renamed);
  // Renaming leaves the source at "ai"; an author's edit does not turn the arc into a manual one.
  EXPECT_EQ(*renamed, (ArcNode{1, std::nullopt, "新名", 2, "ai", 0, 1}));
  auto recoloured = update_arc(conn, 2, {std::nullopt, 4});
  ASSERT_TRUE(recoloured);
  // A sub-arc may take a colour of its own, which then replaces the parent's 2 in the answer.
  EXPECT_EQ(*recoloured, (ArcNode{2, 1, "甲上", 4, "manual", 1, 1}));
  // The answers are what a fresh tree says.
  auto tree = load_arc_tree(conn);
  ASSERT_TRUE(tree);
  EXPECT_EQ(*tree, (std::vector<ArcNode>{*renamed, *recoloured}));
}

TEST_F(ArcEditTest, DeleteAndRestoreCheckEveryIdAndChangeAllOrNothing) {
  arc(1, "甲", std::nullopt, 0);
  arc(2, "甲上", 1, -1);
  arc(3, "乙", std::nullopt, 1);
  arc(4, "丁", std::nullopt, 2, true);
  chapter(10, 100, 0, 2);
  const auto state = [&] { return arc_state(); };
  const std::string start = state();
  using Ids = std::vector<std::int64_t>;
  struct Refused {
    Ids ids;
    bool deleted;
  };
  // The first id of each pair is valid by itself, so the call may have changed it before the
  // second one fails. In {4, 4} the first restore makes arc 4 live, and the second then has
  // nothing to restore.
  const Refused refused[] = {
      {{3, 4}, true},   // already deleted
      {{3, 99}, true},  // no such arc
      {{3, 3}, true},   // the second time is a deleted arc
      {{4, 3}, false},  // restoring a live arc
      {{4, 99}, false}, {{4, 4}, false},
  };
  for (const auto& c : refused) {
    auto r = mark_arcs_deleted(conn, c.ids, c.deleted);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), lore(kArcNotFound));
    // Compared after each case, so that a partial change is pinned to the list that caused it.
    EXPECT_EQ(state(), start);
  }

  const Ids top{1};
  ASSERT_TRUE(mark_arcs_deleted(conn, top, true));
  auto tree = load_arc_tree(conn);
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->size(), 1u);
  EXPECT_EQ((*tree)[0].id, 3);
  // Deleting a top arc marks only its own row. Chapter 10 keeps its arc and arc 2 gets no deletion
  // time, which is why restoring that single row later brings the whole branch back.
  EXPECT_EQ(count("SELECT arc_id FROM chapters WHERE id = 10"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM arcs WHERE id = 2 AND deleted_at IS NULL"), 1);
  // Hidden under its deleted top arc, the sub-arc is not live: it can be
  // neither deleted nor restored on its own.
  const Ids sub{2};
  ASSERT_FALSE(mark_arcs_deleted(conn, sub, true));
  ASSERT_FALSE(mark_arcs_deleted(conn, sub, false));
  ASSERT_TRUE(mark_arcs_deleted(conn, top, false));
  tree = load_arc_tree(conn);
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->size(), 3u);
  EXPECT_EQ((*tree)[1], (ArcNode{2, 1, "甲上", 0, "manual", 1, 0}));

  // A top arc with its sub-arc in one selection, and its undo in either order.
  const Ids both{1, 2};
  ASSERT_TRUE(mark_arcs_deleted(conn, both, true));
  ASSERT_TRUE(mark_arcs_deleted(conn, top, false));
  tree = load_arc_tree(conn);
  ASSERT_TRUE(tree);
  // Arc 2 now has a deletion time of its own, so restoring only its top arc leaves arcs 1 and 3 in
  // the tree.
  EXPECT_EQ(tree->size(), 2u);  // the sub-arc stays deleted
  ASSERT_TRUE(mark_arcs_deleted(conn, top, true));
  // The sub-arc comes before its top arc here, while that is still deleted. It passes because the
  // same list restores the top arc too.
  const Ids sub_first{2, 1};
  ASSERT_TRUE(mark_arcs_deleted(conn, sub_first, false));
  EXPECT_EQ(state(), start);
}

TEST_F(ArcEditTest, AssignmentsAnswerTheirUndo) {
  arc(1, "甲", std::nullopt, 0);
  arc(2, "甲上", 1, -1);
  arc(3, "乙", std::nullopt, 1);
  chapter(10, 100, 0, 3);
  chapter(11, 100, 1);
  exec_ok(conn, "UPDATE chapters SET arc_by_author = 0 WHERE id = 10");
  // An empty list is a success with nothing to undo, not an error.
  EXPECT_EQ(set_chapter_arcs(conn, {}), std::vector<ArcChange>{});

  // Chapter 11 is changed twice, so its second answer must hold the state left by the first
  // change, arc 1, and not the original. Undoing front to back would therefore leave it in arc 1
  // instead of in none.
  const std::vector<ArcChange> changes = {{10, 2, true}, {11, 1, false}, {11, std::nullopt, true}};
  auto before = set_chapter_arcs(conn, changes);
  ASSERT_TRUE(before) << before.error().debug();
  EXPECT_EQ(*before,
            (std::vector<ArcChange>{{10, 3, false}, {11, std::nullopt, false}, {11, 1, false}}));
  EXPECT_EQ(count("SELECT arc_id FROM chapters WHERE id = 10"), 2);
  EXPECT_EQ(count("SELECT arc_by_author FROM chapters WHERE id = 11"), 1);

  // Replaying the answer backwards restores arcs and author flags.
  std::vector<ArcChange> undo(before->rbegin(), before->rend());
  ASSERT_TRUE(set_chapter_arcs(conn, undo));
  EXPECT_EQ(count("SELECT arc_id FROM chapters WHERE id = 10"), 3);
  EXPECT_EQ(count("SELECT arc_by_author FROM chapters WHERE id = 10"), 0);
  EXPECT_EQ(count("SELECT arc_id IS NULL AND arc_by_author = 0 FROM chapters WHERE id = 11"), 1);
}

TEST_F(ArcEditTest, RefusedAssignmentsWriteNothing) {
  exec_ok(conn, "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'novel', '二稿', 1)");
  arc(1, "甲", std::nullopt, 0);
  arc(2, "甲上", 1, -1);
  arc(3, "乙", std::nullopt, 1, true);
  chapter(10, 100, 0);
  chapter(11, 100, 1);
  chapter(12, std::nullopt, 0, std::nullopt, 2);
  exec_ok(conn, "UPDATE chapters SET deleted_at = '2022-01-01T00:00:00Z' WHERE id = 11");
  // Only the top arc's row is marked. Arc 2 has no deletion time itself, so refusing it for
  // chapter 10 depends on looking at its parent.
  exec_ok(conn, "UPDATE arcs SET deleted_at = '2022-01-01T00:00:00Z' WHERE id = 1");
  arc(4, "丁", std::nullopt, 2);
  const std::string start = arc_state();
  struct Refused {
    std::vector<ArcChange> changes;
    AppError error;
  };
  // Where a list has two changes, the first is valid and moves chapter 10 to arc 4, so an
  // unchanged state shows that it was taken back.
  const Refused refused[] = {
      {{{10, 4, true}, {11, 4, true}}, AppError::chapter_not_found()},  // deleted chapter
      {{{10, 4, true}, {12, 4, true}}, AppError::chapter_not_found()},  // another draft
      {{{10, 4, true}, {77, 4, true}}, AppError::chapter_not_found()},
      {{{10, 4, true}, {10, 3, true}}, lore(kArcNotFound)},  // deleted arc
      {{{10, 2, true}}, lore(kArcNotFound)},                 // under a deleted top arc
      {{{10, 55, true}}, lore(kArcNotFound)},
  };
  for (const auto& c : refused) {
    auto r = set_chapter_arcs(conn, c.changes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error) << r.error().debug();
    EXPECT_EQ(arc_state(), start);
  }
}

TEST(ArcChangeReading, AcceptsObjectsAndShortArraysOnly) {
  using nlohmann::json;
  struct Case {
    const char* text;
    std::optional<ArcChange> read;
  };
  // A missing or null arcId means no arc, and a missing author means true, but an author of null
  // is refused. Numbers must be written as integers, so 3.0 and 1e2 fail despite being whole, and
  // 9223372036854775808 is one more than 64 signed bits can hold. An array needs two or three
  // items, so [3] fails although the object with only chapterId passes.
  const Case cases[] = {
      {R"({"chapterId": 3, "arcId": 4, "author": false})", ArcChange{3, 4, false}},
      {R"({"chapterId": 3})", ArcChange{3, std::nullopt, true}},
      {R"({"chapterId": 3, "arcId": null, "extra": 1})", ArcChange{3, std::nullopt, true}},
      {R"([3, null])", ArcChange{3, std::nullopt, true}},
      {R"([3, 4, false])", ArcChange{3, 4, false}},
      {R"({"arcId": 4})", std::nullopt},
      {R"({"chapterId": 3, "author": null})", std::nullopt},
      {R"({"chapterId": 3.0})", std::nullopt},
      {R"({"chapterId": 3, "arcId": 1e2})", std::nullopt},
      {R"({"chapterId": 9223372036854775808})", std::nullopt},
      {R"([3])", std::nullopt},
      {R"([3, 4, true, 1])", std::nullopt},
      {R"([3, 4, 1])", std::nullopt},
      {R"("3")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = read_arc_change(json::parse(c.text));
    if (c.read) {
      ASSERT_TRUE(read) << c.text << ": " << read.error();
      EXPECT_EQ(*read, *c.read) << c.text;
    } else {
      EXPECT_FALSE(read) << c.text;
    }
  }
  // Writing gives all three keys, with null for no arc. Comparing text also fixes their order,
  // which a plain nlohmann::json object would sort to put arcId first.
  EXPECT_EQ(
      arc_changes_json(std::vector<ArcChange>{{3, std::nullopt, true}, {4, 5, false}}).dump(),
      R"([{"chapterId":3,"arcId":null,"author":true},{"chapterId":4,"arcId":5,"author":false}])");
}

TEST_F(ArcEditTest, TitlesMakeEachArcOnceAndReuseItThroughTheCache) {
  ArcTitleCache cache;
  auto a = ensure_arc_by_titles(cache, conn, "主线", "开端");
  auto b = ensure_arc_by_titles(cache, conn, "主线", "开端");
  auto c = ensure_arc_by_titles(cache, conn, "主线", "");
  auto d = ensure_arc_by_titles(cache, conn, "主线", "高潮");
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(*a, *b);
  // Four calls make three arcs: the top arc and its two sub-arcs. An empty second title asks for
  // the top arc itself, so `c` is the parent used in the next check.
  EXPECT_EQ(count("SELECT count(*) FROM arcs"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM arcs WHERE source = 'ai' AND parent_id = " +
                  std::to_string(*c) + " AND color = -1"),
            2);
  // A single space is not the empty string, so it is taken as a sub-arc title, trimmed to nothing
  // and refused.
  auto bad = ensure_arc_by_titles(cache, conn, "支线", " ");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), lore(kEmptyArcTitle));
  // The top arc made before the failure stays recorded.
  EXPECT_EQ(cache.count({"支线", ""}), 1u);
}

}  // namespace
}  // namespace quillstead::arcs::arc_edit_test

namespace quillstead::arcs::arc_edit_test {
namespace {

// A book whose arc rows cannot all be read (a top arc without a colour): a
// write either answers success with its row stored, or failure with nothing
// written; never a failure for a committed change.
TEST_F(ArcEditTest, AnswersMatchWhatWasCommitted) {
  arc(1, "坏", std::nullopt, -1);
  arc(2, "好", std::nullopt, 3);
  auto made = create_arc(conn, "新", std::nullopt);
  ASSERT_TRUE(made) << made.error().debug();
  EXPECT_EQ(count("SELECT count(*) FROM arcs WHERE title = '新'"), 1);

  // Taken after the successful create, so the new top arc belongs to the state the two failures
  // must keep.
  const std::string before = arc_state();
  // Arc 2 is readable itself, so it is the row of arc 1 that makes this call fail, with a Database
  // error and not a refusal of what was asked.
  auto sub = create_arc(conn, "子", 2);
  ASSERT_FALSE(sub);
  EXPECT_EQ(sub.error().kind(), AppError::Kind::Database);
  auto renamed = update_arc(conn, 2, {"改", std::nullopt});
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().kind(), AppError::Kind::Database);
  EXPECT_EQ(arc_state(), before);
}

}  // namespace
}  // namespace quillstead::arcs::arc_edit_test
