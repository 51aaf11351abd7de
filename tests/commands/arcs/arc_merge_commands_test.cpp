// Merging arcs, its undo, deleting several arcs and the first mention through
// the commands, on the whole application with a real book file. A refused
// request leaves the file byte for byte as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/value.h"
#include "support/book_commands.h"
#include "support/rows.h"

namespace quillstead::commands {
namespace {

using json::Json;
using testing::BookCommandsTest;

// Each test starts from the same small arc tree, sends commands through the fixture's call, and
// compares the answer with rows read back from the book. A merge's answer is itself the undo
// record, so the tests hand merged.value back as the undo argument, either unchanged or altered.
// arc_rows takes a readable snapshot of placements, while bytes gives the stricter check used for
// refusals. The tests on stale records depend on the order of merges, draft switches and restores,
// so those steps cannot be moved about freely.
class ArcMergeCommands : public BookCommandsTest {
 protected:
  // The base SetUp has to come first, because side writes into the book it prepares. Arc 2 has the
  // sub-arc 3, and arc 4 is already deleted, which gives a source with a child and an id that must
  // be refused. Chapters 100, 101 and 102 stand in arcs 1, 2 and 3. Their ids start at 100 so that
  // queries on id >= 100 leave out lower rows. The mention covers offsets 0 to 2, the name 林远 that
  // opens chapter 100.
  void SetUp() override {
    BookCommandsTest::SetUp();
    side(R"sql(
      INSERT INTO arcs (id, parent_id, title, color) VALUES
        (1, NULL, '甲', 0), (2, NULL, '乙', 1), (3, 2, '乙一', -1), (4, NULL, '丙', 2);
      UPDATE arcs SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = 4;
      INSERT INTO chapters (id, title, sort, content, arc_id, arc_by_author, draft_id) VALUES
        (100, '一', 100, '林远走进京城', 1, 0, 1), (101, '二', 101, '乙章', 2, 0, 1),
        (102, '三', 102, '乙一章', 3, 0, 1);
      INSERT INTO entities (id, type, name) VALUES (1, 'person', '林远');
      INSERT INTO mentions (entity_id, chapter_id, start_offset, end_offset)
        VALUES (1, 100, 0, 2);
    )sql");
  }
  // Gives one string per row with the columns joined by a bar, arcs first and then chapters, so
  // chapter 101 reads 101|2|0 before a merge. Ordering by id keeps two snapshots comparable
  // whatever order the rows were written in. Because deleted_at and parent_id are included, a
  // comparison also notices an arc that stayed folded or a child left under the wrong parent.
  std::vector<std::string> arc_rows() {
    auto arcs = testing::rows_of(book, "SELECT id, parent_id, deleted_at FROM arcs ORDER BY id");
    auto chapters = testing::rows_of(
        book, "SELECT id, arc_id, arc_by_author FROM chapters WHERE id >= 100 ORDER BY id");
    arcs.insert(arcs.end(), chapters.begin(), chapters.end());
    return arcs;
  }
};

TEST_F(ArcMergeCommands, MergeAnswersItsUndoWhichPutsEverythingBackOnce) {
  const auto before = arc_rows();
  auto merged = call("merge_arcs", {{"targetId", 1}, {"sourceIds", {2}}});
  ASSERT_TRUE(merged.ok) << merged.value.dump();
  // The record keeps the arc each chapter stood in before the merge, not simply the folded one:
  // 102 is listed with arc 3, since it sat in the sub-arc. children holds 3 because its parent was
  // arc 2. An undo needs both facts to rebuild the tree.
  EXPECT_EQ(merged.value,
            Json::parse(R"({"targetId":1,"sources":[{"id":2,"chapters":[)"
                        R"({"chapterId":101,"arcId":2,"author":false},)"
                        R"({"chapterId":102,"arcId":3,"author":false}],"children":[3]}]})"));
  EXPECT_EQ(testing::rows_of(book, "SELECT arc_id FROM chapters WHERE id = 101"),
            std::vector<std::string>{"1"});

  auto undone = call("undo_arc_merge", {{"undo", merged.value}});
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_EQ(undone.value, nullptr);
  // Comparing whole snapshots covers the folded arc, its child and the chapters' flags at once,
  // where the query on chapter 101 alone would miss them.
  EXPECT_EQ(arc_rows(), before);

  // The notice's second click: the record is stale now.
  const auto bytes_before = bytes();
  auto again = call("undo_arc_merge", {{"undo", merged.value}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value, "篇章在合并之后又有改动，无法撤销这次合并");
  EXPECT_EQ(bytes(), bytes_before);
}

// Only a record this book handed out undoes a merge, once: one naming an arc
// the author deleted, the genuine one with a chapter's flag or its chapters
// changed, the genuine one again once used and one from before a draft
// switch are each refused with the file untouched.
TEST_F(ArcMergeCommands, AnUndoHonoursOnlyARecordThisBookHandedOutOnce) {
  // Arc 5 with its own chapter allows a second merge that does not touch arc 2, so one record can
  // go stale while the other stays good.
  side(
      "INSERT INTO arcs (id, parent_id, title, color) VALUES (5, NULL, '丁', 3);"
      "INSERT INTO chapters (id, title, sort, content, arc_id, arc_by_author, draft_id) VALUES"
      " (103, '四', 103, '丁章', 5, 0, 1)");
  // Uses EXPECT rather than ASSERT because a fatal assertion returns without a value, which does
  // not compile in a lambda that returns one.
  auto merge = [&](std::int64_t source) {
    auto a = call("merge_arcs", {{"targetId", 1}, {"sourceIds", {source}}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  };
  // The order matters here. Arc 5 is merged before the draft is left and arc 2 after the return,
  // so the first record is outdated by the switch and the second still counts. Merging arc 2
  // before the switch as well would make the genuine record below fail.
  const Json before_switch = merge(5);
  leave_draft_and_return();
  const Json undo = merge(2);
  const auto merged = arc_rows();

  // Flips the flag of the first listed chapter, 101, from false to true. The record still names
  // real arcs and chapters, so it differs from the genuine one in that single value.
  Json by_author = undo;
  by_author["sources"][0]["chapters"][0]["author"] = true;
  Json without_chapters = undo;
  without_chapters["sources"][0]["chapters"] = Json::array();
  // Arc 4 was deleted by the author; chapter 101 now stands in arc 1.
  const Json deleted_arc = {{"targetId", 1},
                            {"sources",
                             {{{"id", 4},
                               {"chapters", {{{"chapterId", 101}, {"arcId", 4}, {"author", true}}}},
                               {"children", Json::array()}}}}};
  const std::string refused = "篇章在合并之后又有改动，无法撤销这次合并";
  const struct {
    const char* what;
    Json record;
  } forged[] = {
      {"naming an arc the author deleted", deleted_arc},
      {"with a chapter's flag changed", by_author},
      {"without its chapters", without_chapters},
      {"from before a draft switch", before_switch},
  };
  // The altered records are tried before the genuine one is used. A refusal must therefore not
  // spend the merge's undo either, or the successful call further down would fail.
  for (const auto& f : forged)
    expect_refused(f.what, "undo_arc_merge", {{"undo", f.record}}, refused);
  EXPECT_EQ(arc_rows(), merged);

  auto undone = call("undo_arc_merge", {{"undo", undo}});
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  // Chapters 101 and 102 are back in arcs 2 and 3 with their flag at 0. Chapter 103 shows what a
  // merge leaves behind when it is not undone: it stands in arc 1, and its flag went from the
  // inserted 0 to 1.
  EXPECT_EQ(testing::rows_of(book,
                             "SELECT id, arc_id, arc_by_author FROM chapters WHERE id >= 100 "
                             "ORDER BY id"),
            (std::vector<std::string>{"100|1|0", "101|2|0", "102|3|0", "103|1|1"}));
  // Arc 4 was deleted by the fixture and arc 5 is still folded by the first merge. Arc 2 is
  // missing from the list because the undo brought it back.
  EXPECT_EQ(testing::rows_of(book, "SELECT id FROM arcs WHERE deleted_at IS NOT NULL ORDER BY id"),
            (std::vector<std::string>{"4", "5"}));
  expect_refused("used twice", "undo_arc_merge", {{"undo", undo}}, refused);
}

// The author restores an arc the merge folded and deletes it again: the rows
// look as the merge left them, but the arc's deletion is the author's now and
// the merge's undo must not take it back. Restoring another arc leaves a
// merge's undo as it was.
TEST_F(ArcMergeCommands, AnArcTheAuthorRestoredAndDeletedSinceStaysDeleted) {
  const std::string refused = "篇章在合并之后又有改动，无法撤销这次合并";
  // The same restore and delete are made through the single-arc commands and through the list
  // command, since either route has to end the merge's claim on the arc.
  const struct {
    const char* what;
    const char* restore;
    const char* remove;
    Json restore_args;
    Json remove_args;
  } cases[] = {
      {"one arc at a time", "restore_arc", "delete_arc", {{"arcId", 2}}, {{"arcId", 2}}},
      {"as a list",
       "set_arcs_deleted",
       "set_arcs_deleted",
       {{"arcIds", {2}}, {"deleted", false}},
       {{"arcIds", {2}}, {"deleted", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto merged = call("merge_arcs", {{"targetId", 1}, {"sourceIds", {2}}});
    ASSERT_TRUE(merged.ok) << merged.value.dump();
    ASSERT_TRUE(call(c.restore, c.restore_args).ok);
    ASSERT_TRUE(call(c.remove, c.remove_args).ok);
    expect_refused(c.what, "undo_arc_merge", {{"undo", merged.value}}, refused);
    // Brings arc 2 back to life, because the next round and the merge after the loop both need it
    // as a live source.
    ASSERT_TRUE(call("restore_arc", {{"arcId", 2}}).ok);
  }

  auto merged = call("merge_arcs", {{"targetId", 1}, {"sourceIds", {2}}});
  ASSERT_TRUE(merged.ok) << merged.value.dump();
  ASSERT_TRUE(call("restore_arc", {{"arcId", 4}}).ok);
  auto undone = call("undo_arc_merge", {{"undo", merged.value}});
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  // No deleted arc is left: the author restored 4 and the undo restored 2. This is the counterpart
  // to the loop, showing that a restore elsewhere does not spoil the record.
  EXPECT_EQ(testing::rows_of(book, "SELECT id FROM arcs WHERE deleted_at IS NOT NULL"),
            std::vector<std::string>{});
}

TEST_F(ArcMergeCommands, RefusalsAnswerTheirTextAndWriteNothing) {
  // Well formed, with the same keys as a real record, so it gets past argument parsing and is
  // refused for its draft or for its content.
  const Json good_undo = {
      {"targetId", 1},
      {"sources", {{{"id", 2}, {"chapters", Json::array()}, {"children", Json::array()}}}}};
  // draft is the draft id sent with the call: 1 matches the open one and 2 does not. The merge
  // cases cover a deleted target (4), no sources, the target among its own sources ({2, 1}) and a
  // sub-arc from another level (3). For set_arcs_deleted, one deleted id in {1, 4} or a repeated
  // id in {1, 1} refuses the whole list, so arc 1 must not be deleted on the way.
  struct Case {
    const char* cmd;
    Json args;
    std::int64_t draft;
    std::string text;
  } cases[] = {
      {"merge_arcs", {{"targetId", 4}, {"sourceIds", {2}}}, 1, "找不到要合并的篇章"},
      {"merge_arcs", {{"targetId", 1}, {"sourceIds", Json::array()}}, 1, "请至少选择两个篇章"},
      {"merge_arcs", {{"targetId", 1}, {"sourceIds", {2, 1}}}, 1, "请选择同一层级的不同篇章"},
      {"merge_arcs", {{"targetId", 1}, {"sourceIds", {3}}}, 1, "请选择同一层级的不同篇章"},
      {"merge_arcs",
       {{"targetId", 1}, {"sourceIds", {2}}},
       2,
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"undo_arc_merge", {{"undo", good_undo}}, 2, "当前打开的作品或稿件已经切换，这次操作已取消"},
      // Arc 2 was never folded: live, so the record describes no merge.
      {"undo_arc_merge", {{"undo", good_undo}}, 1, "篇章在合并之后又有改动，无法撤销这次合并"},
      {"set_arcs_deleted",
       {{"arcIds", {1, 4}}, {"deleted", true}},
       1,
       "找不到这个篇章，它可能已被删除"},
      {"set_arcs_deleted",
       {{"arcIds", {1, 1}}, {"deleted", true}},
       1,
       "找不到这个篇章，它可能已被删除"},
      {"set_arcs_deleted",
       {{"arcIds", {1}}, {"deleted", true}},
       2,
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"first_mention",
       {{"entityId", 1}, {"chapterIds", {100}}},
       2,
       "当前打开的作品或稿件已经切换，这次操作已取消"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    // Taken anew for each case, so a case that writes fails under its own trace and not under a
    // later one.
    const auto before = bytes();
    auto a = call(c.cmd, c.args, c.draft);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.text);
    EXPECT_EQ(bytes(), before);
  }
}

TEST_F(ArcMergeCommands, AMalformedUndoIsAnArgumentError) {
  const auto before = bytes();
  // The extra key note does not occur in the records a merge answers. It is reported as a bad
  // argument, not with the text used for a stale record.
  auto a = call("undo_arc_merge",
                {{"undo", {{"targetId", 1}, {"sources", Json::array()}, {"note", "x"}}}});
  EXPECT_FALSE(a.ok);
  // rfind with position 0 tests for a prefix, so the wording after it is left open.
  EXPECT_EQ(a.value.get<std::string>().rfind("invalid args `undo` for command `undo_arc_merge`", 0),
            0u)
      << a.value.dump();
  EXPECT_EQ(bytes(), before);
}

TEST_F(ArcMergeCommands, SetArcsDeletedDeletesAndRestoresTheListTogether) {
  // The ids are deliberately out of order. Arc 2 is deleted while its sub-arc 3 stays live, which
  // the rows below spell out as 2|1 and 3|0.
  auto deleted = call("set_arcs_deleted", {{"arcIds", {2, 1}}, {"deleted", true}});
  ASSERT_TRUE(deleted.ok) << deleted.value.dump();
  EXPECT_EQ(deleted.value, nullptr);
  // The sub-arc keeps its own row; the chapters keep their arcs.
  EXPECT_EQ(testing::rows_of(book, "SELECT id, deleted_at IS NOT NULL FROM arcs ORDER BY id"),
            (std::vector<std::string>{"1|1", "2|1", "3|0", "4|1"}));
  EXPECT_EQ(testing::rows_of(book, "SELECT arc_id FROM chapters WHERE id >= 100 ORDER BY id"),
            (std::vector<std::string>{"1", "2", "3"}));

  auto restored = call("set_arcs_deleted", {{"arcIds", {2, 1}}, {"deleted", false}});
  ASSERT_TRUE(restored.ok) << restored.value.dump();
  // Arc 4 stays deleted because the restore touches just the ids it was given.
  EXPECT_EQ(testing::rows_of(book, "SELECT id, deleted_at IS NOT NULL FROM arcs ORDER BY id"),
            (std::vector<std::string>{"1|0", "2|0", "3|0", "4|1"}));

  // An empty list succeeds and answers null here, whereas merge_arcs refuses empty sources.
  auto none = call("set_arcs_deleted", {{"arcIds", Json::array()}, {"deleted", true}});
  ASSERT_TRUE(none.ok) << none.value.dump();
  EXPECT_EQ(none.value, nullptr);
}

TEST_F(ArcMergeCommands, FirstMentionAnswersTheSpanOrNull) {
  // Chapter 101 comes first in the list but holds no mention, so the answer has to come from 100.
  // The end offset is exclusive: 0 to 2 spans the two characters of 林远.
  auto found = call("first_mention", {{"entityId", 1}, {"chapterIds", {101, 100}}});
  ASSERT_TRUE(found.ok) << found.value.dump();
  EXPECT_EQ(found.value, Json::parse(R"({"chapterId":100,"start":0,"end":2})"));
  auto none = call("first_mention", {{"entityId", 1}, {"chapterIds", Json::array()}});
  ASSERT_TRUE(none.ok) << none.value.dump();
  EXPECT_EQ(none.value, nullptr);
  // Leaving chapterIds out is an error, while an empty list just above is a valid question with a
  // null answer.
  auto missing = call("first_mention", {{"entityId", 1}});
  EXPECT_FALSE(missing.ok);
}

}  // namespace
}  // namespace quillstead::commands
