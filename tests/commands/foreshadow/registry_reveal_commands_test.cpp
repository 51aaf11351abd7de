// Renaming and marking reveals through the running application, undone and
// redone through its history commands.
#include <gtest/gtest.h>

#include "foreshadow/anchors.h"
#include "foreshadow/history.h"
#include "foreshadow/registry_base.h"
#include "json/args.h"
#include "session/app_state.h"
#include "support/registry_commands.h"
#include "text/hash.h"

namespace quillstead::commands {
namespace {

// The offsets in SetUp and in the tests are counted in these two strings, with the end exclusive:
// 旧信 is 12 to 14 and 推门 2 to 4 here, 早就知道 is 3 to 7 and 来历 11 to 13 in the second. Changing a word
// means changing those numbers too.
constexpr const char* kFirst = "林照推门进来，看见桌上的旧信。";
constexpr const char* kSecond = "原来她早就知道那封信的来历。";

// Chapters 11 and 12 after the book's own first chapter; clue 1 on 旧信
// heads clue 2 on 推门, clue 3 sits on 来历 late in chapter 12, clue 4's
// passage is gone from the text; reveal 1 has no passage yet.
class RevealCommands : public testing::RegistryCommandsTest {
 protected:
  void SetUp() override {
    RegistryCommandsTest::SetUp();
    // Hashing the very text that is inserted makes anchors 1 to 3 match their chapters. Anchor 4
    // gets a hash that does not match and a quote that neither chapter contains.
    const std::string h1 = foreshadow::anchor_source_hash(kFirst),
                      h2 = foreshadow::anchor_source_hash(kSecond);
    // The order follows the references: chapters, then anchors, then the clues on them, then the
    // membership that puts clue 2 under clue 1.
    side(std::string("INSERT INTO chapters (id, volume_id, title, sort, content) VALUES ") +
         "(11, 1, '第二章', 1, '" + kFirst + "'), (12, 1, '第三章', 2, '" + kSecond + "');" +
         "INSERT INTO foreshadow_registry_anchors VALUES "
         "(1, 11, 11, '第二章', '旧信', 12, 14, '" +
         h1 + "', 1)," + "(2, 11, 11, '第二章', '推门', 2, 4, '" + h1 + "', 1)," +
         "(3, 12, 12, '第三章', '来历', 11, 13, '" + h2 + "', 1)," +
         "(4, 12, 12, '第三章', '不存在', 0, 3, 'old', 1);" +
         "INSERT INTO foreshadow_registry_clues (id, anchor_id) VALUES (1, 1), (2, 2), (3, 3), (4, "
         "4);"
         "INSERT INTO foreshadow_registry_clue_members VALUES (2, 1);"
         "INSERT INTO foreshadow_registry_reveals (id, title, kind) VALUES (1, '身世', 'reveal');");
  }
  static nlohmann::json passage(std::int64_t chapter, std::uint64_t start, const char* quote) {
    return {{"chapterId", chapter}, {"start", start}, {"quote", quote}};
  }
  // Compares the registry rows from before and after as well as the message, so a command that
  // wrote something and then refused would be caught. It goes through edit, which supplies the
  // session that a plain call leaves out.
  void expect_refused(const std::string& cmd, const nlohmann::json& args, const std::string& said,
                      const char* name) {
    const auto before = rows();
    auto a = edit(cmd, args);
    ASSERT_FALSE(a.ok) << name;
    EXPECT_EQ(a.value, said) << name;
    const auto after = rows();
    EXPECT_TRUE(foreshadow::diff_registry_rows(before, after).empty()) << name;
  }
};

TEST_F(RevealCommands, RenameTrimsChangesAndUndoes) {
  // An ordinary space leads and an ideographic one trails; both must go for the stored title to
  // read 真相.
  auto renamed = edit("foreshadow_rename_reveal", {{"revealId", 1}, {"title", " 真相　"}});
  ASSERT_TRUE(renamed.ok) << renamed.value.dump();
  EXPECT_TRUE(renamed.value["result"].is_null());
  ASSERT_TRUE(renamed.value["undo"].is_object());
  EXPECT_EQ(text("SELECT title FROM foreshadow_registry_reveals WHERE id = 1"), "真相");

  // This equals the title already stored, so the edit succeeds but has nothing to undo.
  auto same = edit("foreshadow_rename_reveal", {{"revealId", 1}, {"title", "真相"}});
  ASSERT_TRUE(same.ok);
  EXPECT_EQ(same.value, nlohmann::json::parse(R"({"result":null,"undo":null})"));

  // One token serves both directions: the undo does not use it up, and the redo takes it again.
  ASSERT_TRUE(call("foreshadow_undo", {{"undo", renamed.value["undo"]}}).ok);
  EXPECT_EQ(text("SELECT title FROM foreshadow_registry_reveals WHERE id = 1"), "身世");
  ASSERT_TRUE(call("foreshadow_redo", {{"undo", renamed.value["undo"]}}).ok);
  EXPECT_EQ(text("SELECT title FROM foreshadow_registry_reveals WHERE id = 1"), "真相");
}

TEST_F(RevealCommands, RenameRefusals) {
  // Nothing but an ideographic and an ordinary space, so the title is empty once trimmed.
  expect_refused("foreshadow_rename_reveal", {{"revealId", 1}, {"title", "　 "}},
                 std::string(foreshadow::kRevealTitleMissing), "blank title");
  expect_refused("foreshadow_rename_reveal", {{"revealId", 9}, {"title", "真相"}},
                 std::string(foreshadow::kRegistryStale), "no such reveal");
  expect_refused("foreshadow_rename_reveal", {{"revealId", 1}, {"title", "真相"}, {"session", "2"}},
                 AppError::book_changed().text(), "another session");
  // Uses call instead of edit to leave the session out; the refusal then concerns a missing
  // argument and not a changed book.
  auto no_session = call("foreshadow_rename_reveal", {{"revealId", 1}, {"title", "真相"}});
  ASSERT_FALSE(no_session.ok);
  EXPECT_EQ(no_session.value, json::missing_key_text("foreshadow_rename_reveal", "session"));
}

TEST_F(RevealCommands, MarkMakesOneRevealPerPassageAndTitleAndLinksEachClueOnce) {
  const auto at = passage(12, 3, "早就知道");
  // Clue 1 is named twice and the title has a leading space. The stored title is the trimmed one,
  // which is why the later call with 信的来历 finds this same reveal.
  auto marked = edit("foreshadow_mark_reveal",
                     {{"passage", at}, {"title", " 信的来历"}, {"clueIds", {1, 1}}});
  ASSERT_TRUE(marked.ok) << marked.value.dump();
  const auto reveal = marked.value["result"].get<std::int64_t>();
  ASSERT_TRUE(marked.value["undo"].is_object());
  EXPECT_EQ(text("SELECT r.title || '/' || r.kind || '/' || a.quote || '/' || a.start_offset FROM "
                 "foreshadow_registry_reveals r JOIN foreshadow_registry_anchors a ON a.id = "
                 "r.anchor_id WHERE r.id = " +
                 std::to_string(reveal)),
            "信的来历/reveal/早就知道/3");
  // A second link for the repeated clue would make this read "1:manual:,1:manual:".
  EXPECT_EQ(text("SELECT group_concat(clue_id || ':' || kind || ':' || reason) FROM "
                 "foreshadow_registry_links WHERE reveal_id = " +
                 std::to_string(reveal)),
            "1:manual:");

  // Again: the same reveal and nothing changed. Another title: a second
  // reveal on the same anchor. As a sequence, the passage reads too.
  auto again =
      edit("foreshadow_mark_reveal", {{"passage", at}, {"title", "信的来历"}, {"clueIds", {1}}});
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.value["result"], reveal);
  EXPECT_TRUE(again.value["undo"].is_null());
  // The sequence form gives chapter, start and quote in that order. The empty list is spelled
  // json::array() because empty braces would not build an array.
  auto other = edit("foreshadow_mark_reveal", {{"passage", {12, 3, "早就知道"}},
                                               {"title", "另一面"},
                                               {"clueIds", nlohmann::json::array()}});
  ASSERT_TRUE(other.ok) << other.value.dump();
  EXPECT_NE(other.value["result"], reveal);
  // Reveal 1 has no anchor and is filtered out, so 1/2 means one anchor shared by the two reveals
  // made here.
  EXPECT_EQ(text("SELECT count(DISTINCT anchor_id) || '/' || count(*) FROM "
                 "foreshadow_registry_reveals WHERE anchor_id IS NOT NULL"),
            "1/2");

  // The first edit made the anchor the second reveal now stands on: its undo
  // is refused until the second is undone.
  const auto before = rows();
  auto refused = call("foreshadow_undo", {{"undo", marked.value["undo"]}});
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, std::string(foreshadow::kHistoryMovedOn));
  EXPECT_TRUE(foreshadow::diff_registry_rows(before, rows()).empty());
  // The later edit is undone first, which frees the shared anchor; the token refused a moment ago
  // then works unchanged.
  ASSERT_TRUE(call("foreshadow_undo", {{"undo", other.value["undo"]}}).ok);
  ASSERT_TRUE(call("foreshadow_undo", {{"undo", marked.value["undo"]}}).ok);
  EXPECT_EQ(text("SELECT count(*) FROM foreshadow_registry_links"), "0");
  // The four anchors of SetUp are left, so the undo removed the one that marking had made.
  EXPECT_EQ(text("SELECT count(*) FROM foreshadow_registry_anchors"), "4");
  ASSERT_TRUE(call("foreshadow_redo", {{"undo", marked.value["undo"]}}).ok);
  // The link points at the same reveal id as before, so redo puts the old rows back instead of
  // making new ones.
  EXPECT_EQ(text("SELECT count(*) || '/' || min(reveal_id) FROM foreshadow_registry_links"),
            "1/" + std::to_string(reveal));
}

TEST_F(RevealCommands, MarkCountsOffsetsInUtf16Units) {
  side(
      "INSERT INTO chapters (id, volume_id, title, sort, content) VALUES "
      "(13, 1, '第四章', 3, '😀真相大白')");
  // The emoji is one character but two UTF-16 units, so 真相 stands at 2 to 4. Start 1 is what
  // counting characters would give, and it falls inside the surrogate pair.
  auto by_chars = edit("foreshadow_mark_reveal",
                       {{"passage", passage(13, 1, "真相")}, {"title", "揭"}, {"clueIds", {1}}});
  ASSERT_FALSE(by_chars.ok);
  EXPECT_EQ(by_chars.value, std::string(foreshadow::kPassageChanged));
  auto by_units = edit("foreshadow_mark_reveal",
                       {{"passage", passage(13, 2, "真相")}, {"title", "揭"}, {"clueIds", {1}}});
  ASSERT_TRUE(by_units.ok) << by_units.value.dump();
  EXPECT_EQ(text("SELECT start_offset || '-' || end_offset FROM foreshadow_registry_anchors WHERE "
                 "chapter_id = 13"),
            "2-4");
}

TEST_F(RevealCommands, RedoAfterASaveGivesBackThePositionTheUndoTookAway) {
  auto marked = edit("foreshadow_mark_reveal", {{"passage", passage(12, 3, "早就知道")},
                                                {"title", "揭"},
                                                {"clueIds", nlohmann::json::array()}});
  ASSERT_TRUE(marked.ok) << marked.value.dump();
  const std::string position =
      "SELECT p.start_offset FROM foreshadow_registry_anchor_positions p JOIN "
      "foreshadow_registry_anchors a ON a.id = p.anchor_id WHERE a.quote = '早就知道'";
  // The two characters put in front move the quote from 3 to 5. expectedHash is that of the text
  // stored until now.
  auto saved = call("save_chapter", {{"chapterId", 12},
                                     {"content", std::string("序。") + kSecond},
                                     {"expectedHash", text::content_hash(kSecond)}});
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  ASSERT_EQ(text(position), "5");
  ASSERT_TRUE(call("foreshadow_undo", {{"undo", marked.value["undo"]}}).ok);
  // The undo removes the anchor itself; text() gives no value when no row matches.
  EXPECT_FALSE(text("SELECT id FROM foreshadow_registry_anchors WHERE quote = '早就知道'"));
  ASSERT_TRUE(call("foreshadow_redo", {{"undo", marked.value["undo"]}}).ok);
  // The answer must be 5, where the save had moved the passage, and not the 3 it was marked at.
  EXPECT_EQ(text(position), "5");
}

TEST_F(RevealCommands, MarkRefusalsWriteNothing) {
  struct Case {
    const char* name;
    nlohmann::json args;
    std::string said;
  };
  const auto good = passage(12, 3, "早就知道");
  // The first case is wrong in its title, chapter and clue at once, so its answer shows that the
  // title is checked first. Start 4 misses the quote by one unit and is refused, not corrected to
  // 3. Where clue 1 is listed beside a bad clue, the whole request fails. Clue 3 stands at 11,
  // behind the reveal at 3 to 7 in the same chapter.
  const Case cases[] = {
      {"blank title comes first",
       {{"passage", passage(99, 0, "无")}, {"title", "　"}, {"clueIds", {2}}},
       std::string(foreshadow::kRevealTitleMissing)},
      {"chapter not live",
       {{"passage", passage(99, 0, "无")}, {"title", "揭"}, {"clueIds", {1}}},
       AppError::chapter_not_found().text()},
      {"quote not at start",
       {{"passage", passage(12, 4, "早就知道")}, {"title", "揭"}, {"clueIds", {1}}},
       std::string(foreshadow::kPassageChanged)},
      {"a merged clue",
       {{"passage", good}, {"title", "揭"}, {"clueIds", {1, 2}}},
       std::string(foreshadow::kRegistryStale)},
      {"no such clue",
       {{"passage", good}, {"title", "揭"}, {"clueIds", {77}}},
       std::string(foreshadow::kRegistryStale)},
      {"a clue after the reveal",
       {{"passage", good}, {"title", "揭"}, {"clueIds", {1, 3}}},
       std::string(foreshadow::kClueAfterReveal)},
      {"a clue that cannot be located",
       {{"passage", good}, {"title", "揭"}, {"clueIds", {4}}},
       std::string(foreshadow::kCluePassagesLost)},
  };
  for (const auto& c : cases) expect_refused("foreshadow_mark_reveal", c.args, c.said, c.name);

  // A negative start fails while the arguments are read, so the message names the argument; only
  // that part of the text is compared.
  auto bad_passage = edit("foreshadow_mark_reveal",
                          {{"passage", {{"chapterId", 12}, {"start", -1}, {"quote", "早"}}},
                           {"title", "揭"},
                           {"clueIds", {1}}});
  ASSERT_FALSE(bad_passage.ok);
  EXPECT_NE(bad_passage.value.get<std::string>().find("invalid args `passage`"), std::string::npos);
}

}  // namespace
}  // namespace quillstead::commands
