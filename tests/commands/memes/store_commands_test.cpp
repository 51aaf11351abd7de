/*
 * Runs the meme store commands through a complete application and checks both the answers and the
 * addresses or folders it was told to open. Tests put rows straight into the meme table, then
 * issue commands by name with JSON arguments, as the main window would. The application records
 * what it opens in one growing list, so comparing the whole list also shows that a refused call
 * opened nothing. Preferences are written to the config folder and take effect on the next
 * command, which lets a test switch memes on and off within one run.
 */
#include "commands/memes/store_commands.h"

#include <gtest/gtest.h>

#include "json/value.h"
#include "memes/db/backups.h"
#include "memes/db/store.h"
#include "prefs/prefs.h"
#include "support/running_app.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;

// The expected addresses are built from this prefix: searches add "search?q=" and entries add
// "entry/" with the encoded slug.
constexpr const char* kBase = "https://meme.quillstead.cn/";

class MemeStoreCommandsTest : public ::testing::Test {
 protected:
  fs::path config() { return app_.shell().folders().config; }
  fs::path catalogue() { return memes::memes_folder(config()); }
  testing::Answer call(const std::string& cmd, Json args = Json::object()) {
    return app_.call("main", cmd, std::move(args));
  }
  // Writes the row directly, so a test can build states such as a hidden entry that is also gone.
  // The fields, site and author arguments are JSON text. A site of nullopt is stored as NULL,
  // which is what makes the commands treat the entry as self-made; "{}" is enough to count as
  // coming from the wiki.
  std::int64_t add_entry(std::optional<std::string> site, std::string fields,
                         std::string author = "{}", int gone = 0) {
    auto& state = app_.shell().state<session::AppState>();
    auto id = memes::with_meme_store(
        state.meme_state.store, catalogue(), [&](memes::MemeStore& s) -> db::Result<std::int64_t> {
          auto r = db::execute(s.conn,
                               "INSERT INTO memes(fields, site, author, gone) VALUES(?1,?2,?3,?4)",
                               fields, site, author, gone);
          if (!r) return std::unexpected(r.error());
          // The row id is read inside the callback, while the store is still held, so it belongs
          // to the insert just made.
          return s.conn.last_insert_rowid();
        });
    EXPECT_TRUE(id);
    return *id;
  }
  // Starts from the defaults, so the two switches are the settings a test changes here. Each call
  // replaces both: set_prefs(true, false) also lifts an earlier block.
  void set_prefs(bool memes_on, bool block_high) {
    auto p = prefs::default_prefs();
    p.modules["memes"] = memes_on;
    p.meme_block_high = block_high;
    ASSERT_TRUE(prefs::save_prefs(config(), p));
  }
  std::vector<std::string> opened() { return app_.shell().opened(); }

  testing::RunningApp app_;
};

TEST_F(MemeStoreCommandsTest, SearchesOpenTheWikiWithTheTrimmedFormEncodedText) {
  struct Case {
    Json args;
    std::optional<std::string> address;  // none: refused
  };
  std::string han20, han21;
  // The limit counts characters, not bytes: these twenty characters take 60 bytes in UTF-8 and
  // must pass, while the twenty-first in han21 must be refused.
  for (int i = 0; i < 20; ++i) han20 += "梗";
  han21 = han20 + "梗";
  const Case cases[] = {
      {{{"query", "  梗  "}}, std::string(kBase) + "search?q=%E6%A2%97"},
      {{{"query", "\u3000梗\u3000"}}, std::string(kBase) + "search?q=%E6%A2%97"},
      {{{"query", "a b&c=d"}}, std::string(kBase) + "search?q=a+b%26c%3Dd"},
      {{{"query", "😀"}}, std::string(kBase) + "search?q=%F0%9F%98%80"},
      {{{"query", han20}}, std::string(kBase) + "search?q=" + std::string([&] {
                             // Each of these characters is the three bytes E6 A2 97, so the
                             // expected query is that escaped triple twenty times over.
                             std::string s;
                             for (int i = 0; i < 20; ++i) s += "%E6%A2%97";
                             return s;
                           }())},
      {{{"query", han21}}, std::nullopt},
      {{{"query", ""}}, std::nullopt},
      {{{"query", "   "}}, std::nullopt},
      {{{"query", "a\nb"}}, std::nullopt},
      {{{"query", "a\rb"}}, std::nullopt},
      {Json::object(), std::nullopt},
  };
  // Grows only on accepted searches and is compared after each case, so a refusal that still
  // opened something would fail at once.
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto a = call("meme_open_wiki", c.args);
    EXPECT_EQ(a.ok, c.address.has_value()) << a.value;
    if (c.address) {
      EXPECT_EQ(a.value, nullptr);
      expected.push_back(*c.address);
    } else {
      EXPECT_EQ(a.value, "请输入不超过 20 字的搜索词");
    }
    EXPECT_EQ(opened(), expected);
  }
  // A search needs no catalogue.
  EXPECT_FALSE(fs::exists(catalogue()));
}

TEST_F(MemeStoreCommandsTest, AnEntryOpensItsPageByItsSlug) {
  // The slug holds a slash, a space and a percent sign. As one path segment it must become
  // a%2Fb%20c%25; the space is %20 here, whereas the search query above writes it as a plus sign.
  auto wiki = add_entry(R"({"slug":"a/b c%","title":"A"})", "{}");
  auto hidden_gone = add_entry(R"({"slug":"h","title":"H"})", "{}", R"({"hidden":true})", 1);
  auto own = add_entry(std::nullopt, R"({"title":"mine"})");
  // Carries a keyword that the high block acts on. It opens normally until set_prefs turns the
  // block on further down, after which the same id is refused.
  auto high = add_entry(R"({"slug":"p","title":"P","keywords":["政治梗"]})", "{}");

  // The id wins over a query that would be refused.
  EXPECT_TRUE(call("meme_open_wiki", {{"id", wiki}, {"query", "\n"}}).ok);
  EXPECT_TRUE(call("meme_open_wiki", {{"id", hidden_gone}}).ok);
  EXPECT_TRUE(call("meme_open_wiki", {{"id", high}}).ok);
  EXPECT_EQ(opened(), (std::vector<std::string>{std::string(kBase) + "entry/a%2Fb%20c%25",
                                                std::string(kBase) + "entry/h",
                                                std::string(kBase) + "entry/p"}));
  // From here on each call is refused for its own reason, and the list of opened pages has to stay
  // at three.
  auto self_made = call("meme_open_wiki", {{"id", own}});
  EXPECT_EQ(self_made.value, "这条是自建词条");
  EXPECT_EQ(call("meme_open_wiki", {{"id", 999}}).value, "找不到这个词条");
  set_prefs(true, true);
  EXPECT_EQ(call("meme_open_wiki", {{"id", high}}).value, "这个词条当前不可查看");
  EXPECT_EQ(opened().size(), 3u);
  EXPECT_FALSE(call("meme_open_wiki", {{"id", "1"}}).ok);  // argument of the wrong type
}

TEST_F(MemeStoreCommandsTest, TheFolderIsMadeAndShownWithoutTheStore) {
  auto a = call("meme_open_folder");
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(opened(), std::vector<std::string>{catalogue().string()});
  EXPECT_TRUE(fs::is_directory(catalogue()));
  // Opening the folder creates the directory but must not open the store, which would leave a
  // database file behind.
  EXPECT_FALSE(fs::exists(catalogue() / "memes.db"));
}

TEST_F(MemeStoreCommandsTest, TheRestoreAnswersTheSafetyBackupsName) {
  add_entry(std::nullopt, R"({"title":"kept"})");
  EXPECT_EQ(call("meme_restore_backup").value, "没有找到可还原的词库备份");
  auto& state = app_.shell().state<session::AppState>();
  auto made = memes::with_meme_store(state.meme_state.store, catalogue(),
                                     [](memes::MemeStore& s) { return memes::backup_memes_db(s); });
  ASSERT_TRUE(made);
  // This second entry is made after the backup, so it tells the two states apart: absent once the
  // backup is restored, present again once that restore is undone. The literal id 2 below relies
  // on the fresh store numbering rows from 1.
  add_entry(std::nullopt, R"({"title":"later"})");
  auto first = call("meme_restore_backup");
  ASSERT_TRUE(first.ok) << first.value;
  ASSERT_TRUE(first.value.is_string());
  EXPECT_TRUE(memes::is_backup_name(first.value.get<std::string>()));
  EXPECT_EQ(call("meme_open_wiki", {{"id", 2}}).value, "找不到这个词条");
  // The first restore answered with the name of a copy of the state it replaced. Passing that name
  // back restores it, which brings entry 2 back.
  auto undo = call("meme_restore_backup", {{"backup", first.value}});
  ASSERT_TRUE(undo.ok) << undo.value;
  EXPECT_EQ(call("meme_open_wiki", {{"id", 2}}).value, "这条是自建词条");
  EXPECT_FALSE(call("meme_restore_backup", {{"backup", 3}}).ok);
}

TEST_F(MemeStoreCommandsTest, SwitchedOffEveryCommandRefusesAndTouchesNothing) {
  set_prefs(false, false);
  // The folder command is included because it would otherwise create the directory, which the
  // check after the loop requires to be absent.
  const std::pair<const char*, Json> calls[] = {
      {"meme_open_wiki", {{"query", "梗"}}},
      {"meme_open_wiki", {{"id", 1}}},
      {"meme_open_folder", Json::object()},
      {"meme_restore_backup", Json::object()},
  };
  for (const auto& [cmd, args] : calls)
    EXPECT_EQ(call(cmd, args).value, "梗词库已在设置里关闭") << cmd;
  EXPECT_TRUE(opened().empty());
  EXPECT_FALSE(fs::exists(catalogue()));
  // The same application accepts the command again, so the switch is read per call and not once at
  // start.
  set_prefs(true, false);
  EXPECT_TRUE(call("meme_open_wiki", {{"query", "梗"}}).ok);
}

}  // namespace
}  // namespace quillstead::commands
