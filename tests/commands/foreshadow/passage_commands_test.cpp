// Registering, repointing and accepting passages through the running
// application, in the registry edit frame with its undo and redo.
#include <gtest/gtest.h>

#include <string>

#include "foreshadow/registry_base.h"
#include "json/args.h"
#include "session/app_state.h"
#include "support/registry_commands.h"
#include "support/rows.h"

namespace quillstead::commands {
namespace {

class PassageCommands : public testing::RegistryCommandsTest {
 protected:
  PassageCommands() : RegistryCommandsTest("1a") {}
  // The base SetUp has to run first: the chapters go into draft 1, which this class does not
  // create itself.
  void SetUp() override {
    RegistryCommandsTest::SetUp();
    // 甲0埋1下2伏3笔4。5 and, in the next chapter, 后0来1揭2开3。4
    side(
        "INSERT INTO chapters (id, draft_id, title, sort, content) VALUES "
        "(11, 1, '一', 10, '甲埋下伏笔。'), (12, 1, '二', 11, '后来揭开。')");
  }
  // Opens a read-only connection of its own for each query, so it reads what the commands have
  // stored in the book. A failed open marks the test failed and yields an empty string rather than
  // ending the test.
  std::string text(const std::string& sql) {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    EXPECT_TRUE(c);
    return c ? testing::text_of(*c, sql) : "";
  }
  // Row dumps include ids and positions, so two equal snapshots mean the same rows and not merely
  // the same number of them.
  std::vector<std::string> registry() {
    return testing::dump_tables(
        book, {"foreshadow_registry_anchors", "foreshadow_registry_anchor_positions",
               "foreshadow_registry_clues", "foreshadow_registry_reveals"});
  }
};

TEST_F(PassageCommands, RegisterUndoRedoKeepTheIds) {
  auto made = edit("foreshadow_register_clue",
                   {{"passage", {{"chapterId", 11}, {"start", 3}, {"quote", "伏笔"}}}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  const auto clue = made.value["result"].get<std::int64_t>();
  ASSERT_TRUE(made.value["undo"].is_object()) << made.value.dump();
  const auto registered = registry();

  // Again, as the array form: the same clue, and no history entry.
  auto again = edit("foreshadow_register_clue", {{"passage", {11, 3, "伏笔"}}});
  ASSERT_TRUE(again.ok) << again.value.dump();
  // A null undo tells the caller that nothing was written; the clue id still comes back, so
  // registering twice gives the same answer.
  EXPECT_EQ(again.value, (nlohmann::json{{"result", clue}, {"undo", nullptr}}));

  // Undo and redo both take the token of the first registration, the only one handed out here.
  ASSERT_TRUE(call("foreshadow_undo", {{"undo", made.value["undo"]}}).ok);
  EXPECT_EQ(text("SELECT count(*) FROM foreshadow_registry_anchors"), "0");
  ASSERT_TRUE(call("foreshadow_redo", {{"undo", made.value["undo"]}}).ok);
  // Redo must bring back the rows with their old ids, since other rows refer to anchors and clues
  // by id; fresh ids would make this comparison fail.
  EXPECT_EQ(registry(), registered);
}

TEST_F(PassageCommands, RefusalsWriteNothing) {
  const auto before = registry();
  struct Case {
    const char* name;
    std::string cmd;
    nlohmann::json args;
    std::string text;
  };
  // Each case has one reason to fail. At start 2 the chapter reads 下伏, so 伏笔 is refused although
  // it stands one unit later; chapter 99 does not exist; anchor 5 is missing while its passage is
  // valid. A start of -1 is already refused as an argument.
  const std::vector<Case> cases = {
      {"negative start",
       "foreshadow_register_clue",
       {{"passage", {{"chapterId", 11}, {"start", -1}, {"quote", "伏笔"}}}},
       "invalid args `passage` for command `foreshadow_register_clue`: invalid value: integer "
       "`-1`, expected u64"},
      {"no passage",
       "foreshadow_repoint",
       {{"anchorId", 1}},
       json::missing_key_text("foreshadow_repoint", "passage")},
      {"quote moved",
       "foreshadow_register_clue",
       {{"passage", {11, 2, "伏笔"}}},
       std::string(foreshadow::kPassageChanged)},
      {"deleted chapter",
       "foreshadow_register_clue",
       {{"passage", {99, 0, "伏笔"}}},
       "找不到这一章，它可能已被删除"},
      {"no such anchor",
       "foreshadow_repoint",
       {{"anchorId", 5}, {"passage", {11, 3, "伏笔"}}},
       std::string(foreshadow::kRegistryStale)},
      {"no such anchor to accept",
       "foreshadow_accept_current",
       {{"anchorId", 5}},
       std::string(foreshadow::kRegistryStale)},
  };
  for (const auto& c : cases) {
    auto a = edit(c.cmd, c.args);
    ASSERT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.value, c.text) << c.name;
  }
  // A stale session token.
  auto stale = call("foreshadow_register_clue", {{"session", "2b"}, {"passage", {11, 3, "伏笔"}}});
  ASSERT_FALSE(stale.ok);
  EXPECT_EQ(stale.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  // One comparison after the loop and the stale call covers all the refusals together.
  EXPECT_EQ(registry(), before);
}

TEST_F(PassageCommands, RepointAndAcceptAnswers) {
  auto made = edit("foreshadow_register_clue", {{"passage", {11, 3, "伏笔"}}});
  ASSERT_TRUE(made.ok);
  // The command answers with the clue's id, not the anchor's, so the anchor is looked up. The
  // registry was empty before, which makes the highest id the new one.
  const auto anchor = std::stoll(text("SELECT max(id) FROM foreshadow_registry_anchors"));
  auto moved = edit("foreshadow_repoint", {{"anchorId", anchor}, {"passage", {11, 0, "甲埋"}}});
  ASSERT_TRUE(moved.ok) << moved.value.dump();
  EXPECT_TRUE(moved.value["result"].is_null());
  EXPECT_TRUE(moved.value["undo"].is_object());

  // Nothing changed since: 0 and no token, with the anchor named or not.
  for (const auto& extra : {nlohmann::json{{"anchorId", anchor}}, nlohmann::json::object(),
                            nlohmann::json{{"anchorId", nullptr}}}) {
    // The repoint has just registered the wording the chapter holds now, so there is nothing to
    // rewrite and the count is 0.
    auto accepted = edit("foreshadow_accept_current", extra);
    ASSERT_TRUE(accepted.ok) << accepted.value.dump();
    EXPECT_EQ(accepted.value, (nlohmann::json{{"result", 0}, {"undo", nullptr}}));
  }
  // The accept calls in between changed nothing, so the repoint's token still applies. Undoing it
  // restores the old quote but keeps the anchor, as the registration was a separate edit.
  ASSERT_TRUE(call("foreshadow_undo", {{"undo", moved.value["undo"]}}).ok);
  EXPECT_EQ(text("SELECT quote FROM foreshadow_registry_anchors"), "伏笔");
}

}  // namespace
}  // namespace quillstead::commands
