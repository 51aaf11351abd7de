/*
 * Exercises settings storage through real files in temporary folders: JSON text is read into a
 * Prefs value and saved back, and the tests pin what each step may change. A round trip keeps the
 * bytes, a failed save keeps the previous file, and text that cannot be parsed yields defaults
 * while the file moves to prefs.json.broken. Text that is not UTF-8 is an error instead, and its
 * file stays. FileCase writes its file on construction, so a case starts from known bytes; the
 * tests of recent books and book paths work on values alone.
 */
#include "prefs/prefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "support/file_limits.h"
#include "support/temp_dir.h"
#include "work/book_fixtures.h"

namespace quillstead::prefs {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// Reads `text` as "prefs.json" in a fresh folder.
struct FileCase {
  testing::TempDir dir;
  explicit FileCase(const std::string& text) {
    testing::write_bytes(dir.path() / "prefs.json", text);
  }
  std::expected<Prefs, AppError> read() { return read_prefs_file(dir.path()); }
  // Both halves are needed: a copy would leave the original in place, and a plain deletion would
  // leave no .broken file.
  bool set_aside() {
    return !fs::exists(dir.path() / "prefs.json") && fs::exists(dir.path() / "prefs.json.broken");
  }
};

TEST(PrefsFile, FreshMachineGivesDefaultsAndCreatesNothing) {
  testing::TempDir dir;
  auto p = read_prefs_file(dir.path() / "never-made");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(*p, default_prefs());
  // The literal values pin the defaults themselves; the comparison with default_prefs() would
  // still pass if one of them changed.
  EXPECT_TRUE(p->ai_enabled);
  EXPECT_EQ(p->dormant_after, 8u);
  EXPECT_EQ(p->ai_provider, "deepseek");
  EXPECT_EQ(p->backup_minutes, 10u);
  EXPECT_EQ(p->script_dialogue_rate, 220u);
  EXPECT_EQ(p->script_action_rate, 350u);
  EXPECT_EQ(p->ai_confirm_above_fen, 100u);
  EXPECT_FALSE(p->materials_web.has_value());
  EXPECT_EQ(p->inspiration.blocked_apps, default_blocked_apps(kHostSystem));
  EXPECT_TRUE(p->inspiration.show_orb);
  EXPECT_FALSE(fs::exists(dir.path() / "never-made"));
  // An empty path stands for no settings folder at all and gives the defaults too.
  EXPECT_EQ(load_prefs(fs::path()), default_prefs());
}

// Each system names the programs the way its own clipboard owner is seen:
// Windows by executable, Linux by window class, app id or process name.
TEST(PrefsFile, BlockedProgramsAreNamedAsEachSystemNamesThem) {
  EXPECT_EQ(default_blocked_apps(HostSystem::Windows),
            (std::vector<std::string>{"KeePass.exe", "KeePassXC.exe", "1Password.exe",
                                      "1PasswordNativeMessagingHost.exe", "Bitwarden.exe",
                                      "PasswordSafe.exe"}));
  const auto linux_names = default_blocked_apps(HostSystem::Linux);
  for (const auto& name : linux_names) EXPECT_FALSE(name.ends_with(".exe")) << name;
  for (const char* wanted : {"keepassxc", "KeePass2", "bitwarden", "1password"})
    EXPECT_NE(std::find(linux_names.begin(), linux_names.end(), wanted), linux_names.end())
        << wanted;
#ifndef _WIN32
  EXPECT_EQ(default_prefs().inspiration.blocked_apps, linux_names);
#endif
}

TEST(PrefsFile, DefaultsAreWrittenInFileOrderAndRoundTripByteForByte) {
  testing::TempDir dir;
  // Neither "a" nor "b" exists yet, so the save has to create both levels.
  ASSERT_TRUE(save_prefs(dir.path() / "a" / "b", default_prefs()).has_value());
  std::string text = testing::file_bytes(dir.path() / "a" / "b" / "prefs.json");
  EXPECT_TRUE(
      text.starts_with("{\n  \"aiEnabled\": true,\n  \"modules\": {},\n  \"dormantAfter\": 8,\n"));
  // An empty map is still written out, and the text ends at the closing brace with no newline
  // after it.
  EXPECT_TRUE(text.ends_with("    \"positions\": {}\n  }\n}"));
  EXPECT_NE(
      text.find("\"blockedApps\": [\n      \"" + default_blocked_apps(kHostSystem)[0] + "\",\n"),
      std::string::npos);
  // The fully set record below has the same 27 top-level keys, so a field without a value, such as
  // materials_web here, still takes up its key.
  EXPECT_EQ(prefs_to_json(default_prefs()).size(), 27u);
  auto back = read_prefs_file(dir.path() / "a" / "b");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, default_prefs());
  ASSERT_TRUE(save_prefs(dir.path() / "a" / "b", *back).has_value());
  EXPECT_EQ(testing::file_bytes(dir.path() / "a" / "b" / "prefs.json"), text);
  EXPECT_EQ(names_in(dir.path() / "a" / "b"),
            (std::set<std::string>{"prefs.json"}));  // no temporary left
}

// Every kind of field with a value that is not its default: the bytes a
// save writes, which books and later versions read back.
Prefs every_field_set() {
  Prefs p = default_prefs();
  p.ai_enabled = false;
  // Given out of key order, here and in meme_level; the expected text has inspiration before memes
  // and w1 before w2, so the bytes do not depend on the order of insertion.
  p.modules = {{"memes", false}, {"inspiration", true}};
  p.dormant_after = 12;
  p.ai_provider = "other";
  p.meme_block_high = true;
  p.materials_web = false;
  p.materials_web_seen = true;
  p.materials_web_confirm_each = true;
  p.materials_small_skip = true;
  p.meme_level = {{"w2", "open"}, {"w1", "off"}};
  p.highlight = false;
  p.term_completion = false;
  p.font_size = "l";
  p.prose_font = "sans";
  p.theme = "dark";
  p.look = "cards";
  p.home_view = "wall";
  // Zero is a value of its own: it must be written and read back as 0, not replaced by the default
  // of 100.
  p.ai_confirm_above_fen = 0;
  p.shortcuts = {{"undo", "Ctrl+U"}};
  p.backup_enabled = false;
  p.backup_minutes = 1440;
  p.script_dialogue_rate = 1;
  p.script_action_rate = 3000;
  p.last_new_kind = "script";
  // The outer spaces must survive untrimmed. The tab and the quotes become JSON escapes, while the
  // Chinese characters stay as plain UTF-8.
  p.backup_dir = " /备份\t\"x\" ";
  // Unlike the maps, this list keeps its own order: /b stays ahead of /a.
  p.recent = {{"/b/书.dirad", "书"}, {"/a.dirad", "A"}};
  auto& i = p.inspiration;
  i.show_orb = false;
  i.tray_only = true;
  i.autostart = true;
  i.double_copy = true;
  i.copy_screenshot = true;
  i.blocked_apps = {"x.exe"};
  i.close_hint_seen = true;
  i.autostart_hint_seen = true;
  i.last_monitor = "DP-1";
  i.positions = {{"DP-1", {-3, 40, "left"}}, {"HDMI", {7, 0, "right"}}};
  return p;
}

TEST(PrefsFile, EveryFieldIsWrittenByteForByte) {
  // In a raw string the \t and \" of backupDir are the two-character JSON escapes as they stand in
  // the file, not a tab and a quote.
  const std::string golden = R"JSON({
  "aiEnabled": false,
  "modules": {
    "inspiration": true,
    "memes": false
  },
  "dormantAfter": 12,
  "aiProvider": "other",
  "memeBlockHigh": true,
  "materialsWeb": false,
  "materialsWebSeen": true,
  "materialsWebConfirmEach": true,
  "materialsSmallSkip": true,
  "memeLevel": {
    "w1": "off",
    "w2": "open"
  },
  "highlight": false,
  "termCompletion": false,
  "fontSize": "l",
  "proseFont": "sans",
  "theme": "dark",
  "look": "cards",
  "homeView": "wall",
  "aiConfirmAboveFen": 0,
  "shortcuts": {
    "undo": "Ctrl+U"
  },
  "backupEnabled": false,
  "backupMinutes": 1440,
  "scriptDialogueRate": 1,
  "scriptActionRate": 3000,
  "lastNewKind": "script",
  "backupDir": " /备份\t\"x\" ",
  "recent": [
    {
      "path": "/b/书.dirad",
      "title": "书"
    },
    {
      "path": "/a.dirad",
      "title": "A"
    }
  ],
  "inspiration": {
    "showOrb": false,
    "trayOnly": true,
    "autostart": true,
    "doubleCopy": true,
    "copyScreenshot": true,
    "blockedApps": [
      "x.exe"
    ],
    "closeHintSeen": true,
    "autostartHintSeen": true,
    "lastMonitor": "DP-1",
    "positions": {
      "DP-1": {
        "x": -3,
        "y": 40,
        "edge": "left"
      },
      "HDMI": {
        "x": 7,
        "y": 0,
        "edge": "right"
      }
    }
  }
})JSON";
  // Writer and reader are each held to the same fixed text. A key renamed in both at once would
  // pass a save-and-load round trip but fails here.
  EXPECT_EQ(prefs_text(every_field_set()), golden);
  auto back = prefs_from_json(nlohmann::json::parse(golden));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, every_field_set());
}

// A valid record of exactly `size` bytes, setting the theme.
std::string json_of_size(std::size_t size) {
  // Head and tail take 23 and 2 bytes, so a size of 100 gets 75 fill characters. The size must be
  // at least 25: below that the unsigned subtraction wraps round to a huge count.
  const std::string head = R"({"theme":"dark","pad":")", tail = "\"}";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(PrefsFile, UnparsableFilesAreSetAside) {
  // One bad field discards the whole record, not just itself. Whole-number fields refuse 8.0 and
  // 1e2 although their values are integral, and 4294967296 is one more than 32 unsigned bits hold.
  // A byte order mark, text after the closing brace, a repeated key, an unlisted word or a missing
  // member of an entry each have the same effect.
  const std::string cases[] = {
      json_of_size(kMaxPrefsFileBytes + 1),  // too long to read, however valid
      "{\"memeLevel\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
      "",
      "  \n\t",
      "\xEF\xBB\xBF{}",
      "{} x",
      "{\"theme\":\"a\",\"theme\":\"b\"}",
      "{\"dormantAfter\":8.0}",
      "{\"backupMinutes\":-1}",
      "{\"backupMinutes\":4294967296}",
      "{\"aiConfirmAboveFen\":1e2}",
      "{\"aiEnabled\":null}",
      "{\"memeLevel\":{\"w\":\"high\"}}",
      "{\"lastNewKind\":\"Dirad\"}",
      "{\"inspiration\":{\"positions\":{\"m\":{\"x\":1,\"y\":2,\"edge\":\"top\"}}}}",
      "{\"inspiration\":{\"positions\":{\"m\":{\"x\":1,\"edge\":\"left\"}}}}",
      "{\"recent\":[{\"path\":\"/a.dirad\"}]}",
      "[]",
  };
  for (const auto& text : cases) {
    // Cut short because the first two cases run to more than the size cap and to 200,000 brackets.
    SCOPED_TRACE(text.substr(0, 80));
    FileCase c(text);
    auto p = c.read();
    // Broken text is no error to the caller: the read succeeds with defaults, and the user's bytes
    // are kept under the other name.
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(*p, default_prefs());
    EXPECT_TRUE(c.set_aside());
    EXPECT_EQ(testing::file_bytes(c.dir.path() / "prefs.json.broken"), text);
  }
}

TEST(PrefsFile, AFailedSaveKeepsThePreviousFile) {
  testing::TempDir dir;
  Prefs p = default_prefs();
  p.theme = "dark";
  ASSERT_TRUE(save_prefs(dir.path(), p).has_value());
  const std::string before = testing::file_bytes(dir.path() / "prefs.json");
  p.theme = "light";
  // Declared outside the block so that the result outlives the size limit, which covers the save
  // alone and not the reads that check it.
  std::expected<void, AppError> saved;
  {
    testing::FileSizeLimit limit(16);  // the temporary file cannot be written in full
    saved = save_prefs(dir.path(), p);
  }
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(testing::file_bytes(dir.path() / "prefs.json"), before);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"prefs.json"}));
}

TEST(PrefsFile, ALinkPlantedAtTheTemporaryNameIsNeverWrittenThrough) {
  testing::TempDir dir;
  // A fixed mask makes the victim's 0644 predictable and shows that the 0600 of prefs.json is set
  // by the save, since this mask alone would leave a file readable by others.
  testing::ScopedUmask umask(022);
  const fs::path config = dir.path() / "config";
  const fs::path victim = dir.path() / "victim";
  testing::write_bytes(victim, "untouched");
  fs::create_directories(config);
  fs::create_symlink(victim, config / "prefs.json.tmp");
  Prefs p = default_prefs();
  p.theme = "dark";
  auto saved = save_prefs(config, p);
  ASSERT_TRUE(saved.has_value()) << saved.error().debug();
  EXPECT_EQ(testing::file_bytes(victim), "untouched");
  EXPECT_EQ(testing::mode_of(victim), 0644u);
  // The link is neither followed nor removed, so the save has to reach prefs.json without using
  // that name.
  EXPECT_TRUE(fs::is_symlink(config / "prefs.json.tmp"));
  EXPECT_FALSE(fs::is_symlink(config / "prefs.json"));
  EXPECT_EQ(read_prefs_file(config)->theme, "dark");
  EXPECT_EQ(testing::mode_of(config / "prefs.json"), 0600u);
  EXPECT_EQ(names_in(config), (std::set<std::string>{"prefs.json", "prefs.json.tmp"}));
}

TEST(PrefsFile, AFileOfExactlyTheCapIsRead) {
  // The other side of the boundary from the first unparsable case, which is one byte longer.
  FileCase c(json_of_size(kMaxPrefsFileBytes));
  auto p = c.read();
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->theme, "dark");
  EXPECT_FALSE(c.set_aside());
}

// A settings file with `entries` orb positions: a map of objects, the
// heaviest kind of entry.
std::string large_prefs_text(int entries) {
  // Keys run m0, m1 and so on, with a comma before each entry but the first; zero entries give an
  // empty map, which is still valid JSON.
  std::string text = R"({"inspiration":{"positions":{)";
  for (int i = 0; i < entries; ++i)
    text += (i ? ",\"m" : "\"m") + std::to_string(i) + R"(":{"x":1,"y":-2,"edge":"left"})";
  return text + "}}}";
}

// Seconds for one read of the file and one read-modify-write.
std::pair<double, double> time_read_and_update(int entries) {
  testing::TempDir dir;
  testing::write_bytes(dir.path() / "prefs.json", large_prefs_text(entries));
  using Clock = std::chrono::steady_clock;
  auto t0 = Clock::now();
  auto read = read_prefs_file(dir.path());
  auto t1 = Clock::now();
  EXPECT_TRUE(read.has_value());
  // ASSERT_ macros need a function returning void, so a failed read is recorded by EXPECT_ and
  // left by hand. The zero times returned cannot hide it, as the test has already failed.
  if (!read) return {};
  EXPECT_EQ(read->inspiration.positions.size(), static_cast<std::size_t>(entries));
  // The second interval covers a full update, so it starts from a fresh read instead of reusing
  // the first result.
  auto changed = read_prefs_file(dir.path());
  EXPECT_TRUE(changed.has_value());
  if (!changed) return {};
  changed->theme = "dark";
  EXPECT_TRUE(save_prefs(dir.path(), *changed).has_value());
  auto t2 = Clock::now();
  // Read back after t2, so the check does not count towards either time.
  auto back = read_prefs_file(dir.path());
  EXPECT_TRUE(back.has_value() && *back == *changed);
  return {std::chrono::duration<double>(t1 - t0).count(),
          std::chrono::duration<double>(t2 - t1).count()};
}

TEST(PrefsFile, ARecordTooLargeToReadBackIsNeverSaved) {
  testing::TempDir dir;
  Prefs p = default_prefs();
  p.theme = "dark";
  ASSERT_TRUE(save_prefs(dir.path(), p).has_value());
  const std::string before = testing::file_bytes(dir.path() / "prefs.json");
  // This value alone has as many bytes as the cap, so the quotes and keys around it push the
  // record over.
  p.shortcuts["big"] = std::string(kMaxPrefsFileBytes, 'x');
  auto saved = save_prefs(dir.path(), p);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text(), "读写文件时出错：设置内容超过 4 MiB，无法保存");
  EXPECT_EQ(testing::file_bytes(dir.path() / "prefs.json"), before);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"prefs.json"}));
}

TEST(PrefsFile, LargeMapsReadAndUpdateInLinearTime) {
  // Sanitizers and unoptimised builds run many times slower: there only the
  // growth is held to, and the absolute bound is loose.
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__)
  constexpr double kBound = 0.5;
#else
  constexpr double kBound = 10;
#endif
  // The best of three runs per size, the sizes taken in turn, so a busy
  // machine's pauses and its changes of load do not read as growth.
  auto small = time_read_and_update(5'000);
  auto large = time_read_and_update(40'000);
  // The minimum is taken for each figure on its own, so the read time and the update time kept for
  // a size may come from different rounds.
  for (int i = 0; i < 2; ++i) {
    auto s = time_read_and_update(5'000);
    auto l = time_read_and_update(40'000);
    small = {std::min(small.first, s.first), std::min(small.second, s.second)};
    large = {std::min(large.first, l.first), std::min(large.second, l.second)};
  }
  EXPECT_LT(large.first, kBound);
  EXPECT_LT(large.second, kBound);
  // Eight times the entries, about eight times the time; quadratic work
  // would be sixty-four times, so a loaded machine's noise has room.
  EXPECT_LT(large.first, 24 * small.first + 0.05);
  // The factor of 24 is three times linear growth and well under 64. With 0.01 s for the small
  // size the limit is 0.29 s, where quadratic work would need 0.64 s. The added 0.05 s matters
  // when the small time is close to nothing.
  EXPECT_LT(large.second, 24 * small.second + 0.05);
}

TEST(PrefsFile, SecondBrokenFileReplacesTheFirst) {
  FileCase c("{first");
  ASSERT_TRUE(c.read().has_value());
  // The .broken name is already taken by the first file, so setting this one aside must replace it
  // instead of failing.
  testing::write_bytes(c.dir.path() / "prefs.json", "{second");
  ASSERT_TRUE(c.read().has_value());
  EXPECT_EQ(testing::file_bytes(c.dir.path() / "prefs.json.broken"), "{second");
}

TEST(PrefsFile, NotUtf8IsAReadErrorAndTheFileStays) {
  // The byte FF occurs nowhere in UTF-8. The JSON around it is well formed, so the encoding alone
  // decides the outcome.
  FileCase c("{\"theme\":\"\xFF\"}");
  auto p = c.read();
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().kind(), AppError::Kind::Io);
  EXPECT_TRUE(fs::exists(c.dir.path() / "prefs.json"));
  EXPECT_FALSE(fs::exists(c.dir.path() / "prefs.json.broken"));
  // read_prefs_file reports the error; load_prefs turns the same failure into defaults, so its
  // caller cannot tell the two apart.
  EXPECT_EQ(load_prefs(c.dir.path()), default_prefs());
}

TEST(PrefsFile, ValuesReadAsTheyStandOrRepaired) {
  FileCase c(R"({"look":"Glass","homeView":"","theme":"sepia","fontSize":"xl","dormantAfter":0,
    "backupMinutes":5000,"lastNewKind":null,"backupDir":null,"unknown":{"any":[1,2]},
    "shortcuts":{"aiContinue":"Ctrl+K","undo":"Ctrl+U"},
    "recent":[{"path":"/1","title":"1"},{"path":"/2","title":"2"},{"path":"/3","title":"3"},
      {"path":"/4","title":"4"},{"path":"/5","title":"5"},{"path":"/6","title":"6"},
      {"path":"/7","title":"7"},{"path":"/8","title":"8"},{"path":"/9","title":"9"}],
    "inspiration":{"blockedApps":[],"enabled":false,"positions":{"m":{"x":-5,"y":7,"edge":"left"}}}})");
  auto p = c.read();
  ASSERT_TRUE(p.has_value());
  // An unlisted look or home view falls back to a fixed word, while the theme, the font size and
  // the numbers are kept as they stand: 0 and 5000 are not clamped.
  EXPECT_EQ(p->look, "pure");
  EXPECT_EQ(p->home_view, "auto");
  EXPECT_EQ(p->theme, "sepia");
  EXPECT_EQ(p->font_size, "xl");
  EXPECT_EQ(p->dormant_after, 0u);
  EXPECT_EQ(p->backup_minutes, 5000u);
  EXPECT_EQ(p->shortcuts, (std::map<std::string, std::string>{{"undo", "Ctrl+U"}}));
  // Reading does not shorten the list. The limit of six is applied when a book is put first.
  EXPECT_EQ(p->recent.size(), 9u);
  EXPECT_TRUE(p->inspiration.blocked_apps.empty());
  EXPECT_EQ(p->inspiration.positions.at("m"), (OrbPosition{-5, 7, "left"}));
  // The old "enabled": false moves into the modules map and the field is cleared, so the next save
  // writes the choice in one place.
  EXPECT_EQ(p->modules, (std::map<std::string, bool>{{"inspiration", false}}));
  EXPECT_FALSE(p->inspiration.enabled.has_value());
  EXPECT_FALSE(p->module_on("inspiration"));
  ASSERT_TRUE(save_prefs(c.dir.path(), *p).has_value());
  std::string saved = testing::file_bytes(c.dir.path() / "prefs.json");
  // The search minds case, so aiEnabled and backupEnabled do not match "enabled".
  for (auto gone : {"unknown", "aiContinue", "enabled"})
    EXPECT_EQ(saved.find(gone), std::string::npos) << gone;
}

TEST(PrefsFile, OldInspirationSwitchNeverOverridesAModuleEntry) {
  // A module entry wins over the old switch. Without one, only false would need recording: true
  // adds no entry, because a missing one already stands for on.
  struct Case {
    std::string text;
    std::map<std::string, bool> modules;
  } cases[] = {
      {R"({"modules":{"inspiration":true},"inspiration":{"enabled":false}})",
       {{"inspiration", true}}},
      {R"({"inspiration":{"enabled":true}})", {}},
      {R"({"inspiration":{}})", {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    FileCase c(k.text);
    auto p = c.read();
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->modules, k.modules);
    EXPECT_EQ(p->inspiration, default_inspiration_prefs());
  }
}

TEST(PrefsFile, RecentBooksNewestFirstAtMostSix) {
  Prefs p;
  for (int i = 1; i <= 7; ++i)
    put_recent_first(p, {"/书/" + std::to_string(i) + ".dirad", std::to_string(i)});
  ASSERT_EQ(p.recent.size(), 6u);
  EXPECT_EQ(p.recent.front().title, "7");
  EXPECT_EQ(p.recent.back().title, "2");
  // The same book as /书/4.dirad once slashes and case are folded, so the older entry goes and the
  // count stays at six. The new spelling is the one kept.
  put_recent_first(p, {"\\书\\4.DIRAD", "四"});
  ASSERT_EQ(p.recent.size(), 6u);
  EXPECT_EQ(p.recent.front().path, "\\书\\4.DIRAD");
  int fours = 0;
  for (auto& r : p.recent) fours += same_book_path(r.path, "/书/4.dirad");
  EXPECT_EQ(fours, 1);
}

TEST(PrefsFile, SameBookPathFoldsSlashesAndCaseOnly) {
  EXPECT_TRUE(same_book_path("C:\\Books\\A.dirad", "c:/books/a.DIRAD"));
  // The comparison works on the text alone: a "." step is not resolved and a trailing slash is not
  // dropped.
  EXPECT_FALSE(same_book_path("C:\\Books\\A.dirad", "C:\\Books\\.\\A.dirad"));
  EXPECT_FALSE(same_book_path("D:\\x\\", "D:\\x"));
}

}  // namespace
}  // namespace quillstead::prefs
