// The library's commands in the running application: through the bridge
// from the main window, and files sent as raw bytes to the real HTTP host.
#include "commands/inspiration/inspiration_commands.h"

#include <gtest/gtest.h>

#include "prefs/prefs.h"
#include "support/book_commands.h"
#include "support/rows.h"
#include "support/running_app.h"

namespace quillstead::commands {
namespace inspiration_commands_test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Counts over the whole log that app.events() returns, so a test takes a figure first and compares
// the difference after its own commands.
std::size_t count_events(testing::RunningApp& app, const std::string& name) {
  std::size_t n = 0;
  for (auto& e : app.events())
    if (e.event == name && e.label == "main") ++n;
  return n;
}

class InspirationCommands : public testing::BookCommandsTest {
 protected:
  testing::Answer lib(const std::string& cmd, Json args = Json::object()) {
    return app.call("main", cmd, std::move(args));
  }
  // Adds one text and returns its id. The keys in extra are laid over the defaults, so they can
  // replace note as well as bring in assign. A refusal is reported by EXPECT and answered with 0,
  // since ASSERT cannot be used in a function that returns a value.
  std::int64_t add(const std::string& body, Json extra = Json::object()) {
    Json args{{"body", body}, {"note", false}};
    args.update(extra);
    auto a = lib("inspiration_add_text", args);
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok ? a.value.get<std::int64_t>() : 0;
  }
  fs::path db() { return app.shell().folders().data / "灵感" / "inspiration.db"; }
  // The id stored in the book file itself, against which bookUid is compared; empty when the meta
  // table has no such row.
  std::string work_id() {
    auto rows = testing::rows_of(book, "SELECT value FROM meta WHERE key='work_id'");
    return rows.empty() ? "" : rows[0];
  }
};

TEST_F(InspirationCommands, AnItemGoesThroughEditTrashRestoreAndPurge) {
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "inspiration-changed"}}).ok);
  // Without assign the item goes to the open book, while "inbox" leaves its bookUid null.
  auto in_book = add("长河落日");
  auto inbox = add("收件箱里的", {{"assign", "inbox"}});
  auto got = lib("inspiration_get", {{"id", in_book}});
  ASSERT_TRUE(got.ok) << got.value.dump();
  EXPECT_EQ(got.value["bookUid"], work_id());
  EXPECT_EQ(got.value["source"], (Json{{"app", ""}, {"title", ""}, {"url", ""}}));
  EXPECT_TRUE(lib("inspiration_get", {{"id", inbox}}).value["bookUid"].is_null());

  // Taken after both adds, so that their events stay out of the difference checked below.
  std::size_t changed = count_events(app, "inspiration-changed");
  // The two tags differ only by the leading # and the trailing space. Both come down to 意象, and
  // the list read back holds it once.
  Json entry{
      {"body", "长河落日圆"},       {"note", "好句"},      {"starred", true}, {"private", false},
      {"tags", {"#意象", "意象 "}}, {"bookUid", work_id()}};
  // The base is the note and book the edit started from. Here it matches what is stored, an empty
  // note and this book, so the update goes through; the later try with another base note is
  // refused.
  auto updated =
      lib("inspiration_update",
          {{"id", in_book}, {"entry", entry}, {"base", {{"note", ""}, {"bookUid", work_id()}}}});
  ASSERT_TRUE(updated.ok) << updated.value.dump();
  EXPECT_TRUE(updated.value.is_null());
  auto item = lib("inspiration_get", {{"id", in_book}}).value;
  EXPECT_EQ(item["note"], "好句");
  EXPECT_EQ(item["tags"], Json::array({"意象"}));

  auto starred = lib("inspiration_list", {{"query", {{"scope", "starred"}}}});
  ASSERT_TRUE(starred.ok);
  ASSERT_EQ(starred.value.size(), 1u);
  EXPECT_EQ(starred.value[0]["id"], in_book);

  ASSERT_TRUE(lib("inspiration_delete", {{"id", in_book}, {"restore", false}}).ok);
  EXPECT_EQ(lib("inspiration_list", {{"query", {{"scope", "trash"}}}}).value.size(), 1u);
  ASSERT_TRUE(lib("inspiration_delete", {{"id", in_book}, {"restore", true}}).ok);
  // With no book named, assign takes the item out of its book.
  ASSERT_TRUE(lib("inspiration_assign", {{"id", in_book}}).ok);
  EXPECT_TRUE(lib("inspiration_get", {{"id", in_book}}).value["bookUid"].is_null());
  // Only the inbox item is in the trash when purge runs. The other was restored above and must
  // survive, as the failing update below needs it.
  ASSERT_TRUE(lib("inspiration_delete", {{"id", inbox}, {"restore", false}}).ok);
  ASSERT_TRUE(lib("inspiration_purge").ok);
  auto gone = lib("inspiration_get", {{"id", inbox}});
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.value, "找不到这条灵感。");
  // update, delete, restore, assign, delete, purge: one event each.
  EXPECT_TRUE(app.wait_event("main", "inspiration-changed"));
  // The pause lets a surplus event arrive before the exact count is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(count_events(app, "inspiration-changed") - changed, 6u);

  // Failures emit nothing and write nothing.
  auto stored = [&] {
    // A fresh read-only connection for each dump compares what the file holds, independent of the
    // connection the commands use.
    auto c = db::Connection::open(db(), db::Connection::Mode::ReadOnly);
    return testing::dump_tables(*c, {"items", "tags"});
  };
  auto before = stored();
  // The first case fails because the stored note is now 好句 and the base says otherwise. The others
  // name an id that does not exist, a body of blanks only, and a file without its bytes.
  for (auto [cmd, args, text] : {
           std::tuple{"inspiration_update",
                      Json{{"id", in_book}, {"entry", entry}, {"base", {{"note", "别的"}}}},
                      "备注已有改动，请核对后再保存。"},
           std::tuple{"inspiration_assign", Json{{"id", 12345}},
                      "找不到这条灵感，它可能已被删除。"},
           std::tuple{"inspiration_add_text", Json{{"body", "  "}, {"note", true}},
                      "没有可以收录的文字。"},
           std::tuple{"inspiration_add_bytes", Json{{"name", "x"}}, "没有收到文件内容。"},
       }) {
    auto a = lib(cmd, args);
    EXPECT_FALSE(a.ok) << cmd;
    EXPECT_EQ(a.value, text) << cmd;
  }
  EXPECT_EQ(stored(), before);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(count_events(app, "inspiration-changed") - changed, 6u);
}

TEST_F(InspirationCommands, BadArgumentsAreRefusedBeforeTheCommandRuns) {
  struct Case {
    std::string cmd;
    Json args;
    std::string text;  // the refusal begins with it
  };
  // A key missing inside the nested entry is reported like a missing key of the command itself. A
  // negative limit and an unknown assign word fail as the whole argument that holds them.
  const Case cases[] = {
      {"inspiration_add_text",
       {{"body", "x"}},
       "command inspiration_add_text missing required key note"},
      {"inspiration_add_text",
       {{"body", "x"}, {"note", false}, {"assign", "elsewhere"}},
       "invalid args `assign` for command `inspiration_add_text`"},
      {"inspiration_list",
       {{"query", {{"limit", -1}}}},
       "invalid args `query` for command `inspiration_list`"},
      {"inspiration_delete",
       {{"id", 1}},
       "command inspiration_delete missing required key restore"},
      {"inspiration_update",
       {{"id", 1}, {"entry", {{"body", ""}}}},
       "command inspiration_update missing required key note"},
  };
  for (auto& c : cases) {
    auto a = lib(c.cmd, c.args);
    EXPECT_FALSE(a.ok) << c.cmd;
    ASSERT_TRUE(a.value.is_string()) << a.value.dump();
    // Only the beginning is compared, as the message may go on with details of the decoding.
    EXPECT_EQ(a.value.get<std::string>().substr(0, c.text.size()), c.text) << c.cmd;
  }
}

TEST(InspirationSwitch, WithTheModuleOffNothingIsTouched) {
  testing::RunningApp app;
  auto prefs = prefs::default_prefs();
  prefs.modules["inspiration"] = false;
  // Saved after the application has started, so the commands must heed the switch as it stands
  // when they are called.
  ASSERT_TRUE(prefs::save_prefs(app.shell().folders().config, prefs));
  for (auto [cmd, args] : {std::pair{"inspiration_add_text", Json{{"body", "x"}, {"note", true}}},
                           std::pair{"inspiration_list", Json{{"query", Json::object()}}},
                           std::pair{"inspiration_get", Json{{"id", 1}}},
                           std::pair{"inspiration_purge", Json::object()}}) {
    auto a = app.call("main", cmd, args);
    EXPECT_FALSE(a.ok) << cmd;
    EXPECT_EQ(a.value, "灵感模块已关闭。") << cmd;
  }
  // Even the add must be refused before the database is opened, or the file would have been
  // created.
  EXPECT_FALSE(fs::exists(app.shell().folders().data / "灵感" / "inspiration.db"));
}

TEST(InspirationHeaders, FileNamesAreDecodedAsFormValues) {
  struct Case {
    std::string header, name;
  };
  // A plus reads as a space and a bare & or # ends the value, while their escaped forms stay as
  // characters. The byte FF is not valid UTF-8 and becomes U+FFFD; a percent sign without two hex
  // digits after it is kept as written.
  const Case cases[] = {
      {"%E5%A4%A7%E7%BA%B2.txt", "大纲.txt"},
      {"a+b", "a b"},
      {"a%2Bb", "a+b"},
      {"cut&here", "cut"},
      {"cut#here", "cut"},
      {"a%26b", "a&b"},
      {"%FF.bin", "\uFFFD.bin"},
      {"100%", "100%"},
      {"%zz", "%zz"},
  };
  for (auto& c : cases) EXPECT_EQ(decode_form_value(c.header), c.name) << c.header;
}

}  // namespace inspiration_commands_test
}  // namespace quillstead::commands
