// The registry edits on reveals, clue groups and selected rows through the
// commands, on the whole application with a real book file: the answers,
// undo and redo of what they wrote, their argument refusals, and the notice
// of an edit that changed nothing.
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

// Keeps the session that the registry view answers with, and sends it along with each edit. Undo
// and redo are called without it.
class RowEditCommands : public BookCommandsTest {
 protected:
  // Chapter 10 holds clue 1 ("一枚铜钱", offsets 7-11), chapter 11 clue 2
  // ("那枚铜钱", 11-15); reveal 1 is pending, linked to clue 1.
  void SetUp() override {
    BookCommandsTest::SetUp();
    // Offsets count characters from 0 with an exclusive end: in chapter 10 seven characters
    // precede 一枚铜钱, so it runs from 7 to 11. The cases below choose their passages by these
    // positions.
    side(R"sql(
      INSERT INTO chapters (id, title, sort, content, draft_id) VALUES
        (10, '一', 1, '林远在井边捡到一枚铜钱。铜钱上刻着北字。', 1),
        (11, '二', 2, '夜里北门失火，林远想起那枚铜钱。', 1);
      INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, chapter_title, quote,
          start_offset, end_offset, source_hash, unique_quote) VALUES
        (1, 10, 10, '一', '一枚铜钱', 7, 11, 'stale', 1),
        (2, 11, 11, '二', '那枚铜钱', 11, 15, 'stale', 1);
      INSERT INTO foreshadow_registry_clues (id, anchor_id) VALUES (1, 1), (2, 2);
      INSERT INTO foreshadow_registry_reveals (id, title, kind, anchor_id) VALUES (1, '北门', 'reveal', NULL);
      INSERT INTO foreshadow_registry_links (clue_id, reveal_id, kind, reason) VALUES (1, 1, 'direct', '扫描所见');
    )sql");
    // The view is opened once the rows are in. Its session has to come with the edits; a wrong one
    // is refused as a switched book.
    auto view = call("foreshadow_registry");
    ASSERT_TRUE(view.ok) << view.value.dump();
    session = view.value.at("session").get<std::string>();
  }
  testing::Answer edit(const std::string& cmd, Json extra) {
    // extra is a copy, so the caller's arguments stay as they were. A session already in it is
    // overwritten.
    extra["session"] = session;
    return call(cmd, extra);
  }
  std::vector<std::string> registry() {
    // Takes in the position and member tables too, so that an undo which leaves a helper row
    // behind does not pass as complete.
    return testing::dump_tables(
        book, {"foreshadow_registry_anchors", "foreshadow_registry_anchor_positions",
               "foreshadow_registry_clues", "foreshadow_registry_clue_members",
               "foreshadow_registry_reveals", "foreshadow_registry_links"});
  }
  std::string session;
};

TEST_F(RowEditCommands, EachEditAnswersItsUndoWhichTakesItBackAndRedoes) {
  const Json passage_in_11 = {{"chapterId", 11}, {"quote", "北门失火"}, {"start", 2}};
  // The merge answers the clue that remains, 1, the assignment the reveal it linked to, and the
  // added passage the clue it joined. The bind and the two removals answer null.
  struct Case {
    const char* cmd;
    Json args;
    Json result;
  } cases[] = {
      {"foreshadow_bind_reveal",
       {{"revealId", 1}, {"source", {{"passage", passage_in_11}}}},
       nullptr},
      {"foreshadow_remove_reveal", {{"revealId", 1}}, nullptr},
      {"foreshadow_merge_clues", {{"sourceClueId", 2}, {"targetClueId", 1}}, 1},
      {"foreshadow_remove",
       {{"rows", {{{"clueId", 1}, {"revealId", 1}}}}, {"mode", "clues"}},
       nullptr},
      {"foreshadow_assign",
       {{"rows", {{{"clueId", 2}}}}, {"target", {{"revealId", 1}}}},
       {{"revealId", 1}}},
      {"foreshadow_add_clue_passage", {{"clueId", 1}, {"passage", passage_in_11}}, 1},
  };
  for (const auto& c : cases) {
    // Taken anew for each case; it equals the fixture's rows only because the case before ended
    // with an undo.
    const auto before = registry();
    auto done = edit(c.cmd, c.args);
    ASSERT_TRUE(done.ok) << c.cmd << ": " << done.value.dump();
    EXPECT_EQ(done.value.at("result"), c.result) << c.cmd;
    ASSERT_TRUE(done.value.at("undo").is_object()) << c.cmd << ": " << done.value.dump();
    // A notice comes only with an edit that changed nothing, so here the key must be absent, not
    // null.
    EXPECT_FALSE(done.value.contains("notice")) << c.cmd;
    const auto after = registry();
    // An edit without effect would otherwise make the undo comparison below pass by itself.
    EXPECT_NE(after, before) << c.cmd;

    // One undo object serves all three calls: it takes the edit back, redoes it and takes it back
    // again. The answers of undo and redo are not fed into the next step.
    auto undone = call("foreshadow_undo", Json{{"undo", done.value["undo"]}});
    ASSERT_TRUE(undone.ok) << c.cmd << ": " << undone.value.dump();
    EXPECT_EQ(registry(), before) << c.cmd;
    auto redone = call("foreshadow_redo", Json{{"undo", done.value["undo"]}});
    ASSERT_TRUE(redone.ok) << c.cmd << ": " << redone.value.dump();
    EXPECT_EQ(registry(), after) << c.cmd;
    // Leaves the registry as the next case expects it; the removal of clue 1, for one, needs the
    // link that the removed reveal took with it.
    ASSERT_TRUE(call("foreshadow_undo", Json{{"undo", done.value["undo"]}}).ok) << c.cmd;
  }
}

TEST_F(RowEditCommands, AnEditThatChangesNothingSaysSo) {
  // Clue 2 joins clue 1's group; then the same merge and a passage the
  // group has already change nothing.
  ASSERT_TRUE(edit("foreshadow_merge_clues", {{"sourceClueId", 2}, {"targetClueId", 1}}).ok);
  const auto before = registry();
  // The second case names 铜钱 at 13 to 15 in chapter 11. That lies inside 那枚铜钱, 11 to 15, the
  // passage clue 2 brought into the group, so the group has it although the quote differs.
  struct Case {
    const char* cmd;
    Json args;
  } cases[] = {
      {"foreshadow_merge_clues", {{"sourceClueId", 2}, {"targetClueId", 1}}},
      {"foreshadow_add_clue_passage",
       {{"clueId", 1}, {"passage", {{"chapterId", 11}, {"quote", "铜钱"}, {"start", 13}}}}},
  };
  for (const auto& c : cases) {
    auto done = edit(c.cmd, c.args);
    ASSERT_TRUE(done.ok) << c.cmd << ": " << done.value.dump();
    // The answer still names clue 1, the same as when the edit has an effect; only the null undo
    // and the notice tell the two apart.
    EXPECT_EQ(done.value.at("result"), 1) << c.cmd;
    EXPECT_EQ(done.value.at("undo"), nullptr) << c.cmd;
    ASSERT_TRUE(done.value.at("notice").is_string()) << c.cmd;
    EXPECT_FALSE(done.value["notice"].get<std::string>().empty()) << c.cmd;
    EXPECT_EQ(registry(), before) << c.cmd;
  }
  // The other edits answer a null undo alone.
  auto idle = edit("foreshadow_remove", {{"rows", {{{"clueId", 1}}}}, {"mode", "links"}});
  // The row names no reveal, so there is no link to remove, even though clue 1 has one to reveal
  // 1.
  ASSERT_TRUE(idle.ok) << idle.value.dump();
  // Compared whole, so that an added notice key would fail the test.
  EXPECT_EQ(idle.value, Json::parse(R"({"result":null,"undo":null})"));
}

TEST_F(RowEditCommands, RefusalsAnswerTheirTextAndWriteNothing) {
  const std::string stale = "这条伏笔或对应已经变化，请重新查看后再操作";
  // Two alternatives at once, such as none with anchorId or revealId with title, fit no variant. A
  // title of blanks counts as empty. The merge names clue 9, which does not exist, and the last
  // case brings a session of its own.
  struct Case {
    const char* cmd;
    Json args;
    std::string text;  // the whole answer, or its end for an argument refusal
  } cases[] = {
      {"foreshadow_bind_reveal",
       {{"revealId", 1}, {"source", {{"none", true}, {"anchorId", 1}}}},
       "data did not match any variant of untagged enum RevealSource"},
      {"foreshadow_assign",
       {{"rows", {{{"clueId", 1}}}}, {"target", {{"revealId", 1}, {"title", "新"}}}},
       "data did not match any variant of untagged enum Target"},
      {"foreshadow_assign",
       {{"rows", {{{"clueId", 1}}}}, {"target", {{"title", "  "}}}},
       "请为对应揭示填写标题"},
      {"foreshadow_assign", {{"rows", Json::array()}}, "请先选择要修改的伏笔"},
      {"foreshadow_remove",
       {{"rows", Json::array()}, {"mode", "all"}},
       "unknown variant `all`, expected `clues` or `links`"},
      {"foreshadow_remove",
       {{"rows", {{{"revealId", 1}}}}, {"mode", "links"}},
       "missing field `clueId`"},
      {"foreshadow_merge_clues", {{"sourceClueId", 2}, {"targetClueId", 9}}, stale},
      {"foreshadow_remove_reveal",
       {{"revealId", 1}, {"session", "0"}},
       "当前打开的作品或稿件已经切换，这次操作已取消"},
  };
  const auto before = registry();
  for (const auto& c : cases) {
    Json args = c.args;
    // Fills in the valid session only where the case has none. edit() would replace the wrong one,
    // which is why call() is used here.
    if (!args.contains("session")) args["session"] = session;
    auto refused = call(c.cmd, args);
    ASSERT_FALSE(refused.ok) << c.cmd << " " << c.args.dump();
    const auto text = refused.value.get<std::string>();
    // An argument refusal has text in front of the part listed, so only the end is compared.
    EXPECT_TRUE(text.ends_with(c.text)) << c.cmd << ": " << text;
    EXPECT_EQ(registry(), before) << c.cmd;
  }
}

}  // namespace
}  // namespace quillstead::commands
