/*
 * Calls the settings commands get_prefs, update_prefs and forget_recent through a running app's
 * shell and checks what they leave behind. A result can show up in three places: the answer, the
 * file as load_prefs reads it back, and the live session state. Refusal and failure tests compare
 * raw file bytes, so a change that loading would hide still counts. Tests of side effects first
 * plant cancel flags in the slots of AppState under each slot's mutex, then send an update and see
 * which flags went up; planting has to come before the update under test.
 */
#include <gtest/gtest.h>

#include <thread>

#include "json/value.h"
#include "prefs/prefs.h"
#include "session/app_state.h"
#include "support/file_limits.h"
#include "support/running_app.h"
#include "work/book_fixtures.h"

namespace quillstead::commands {

using session::AiSideJob;
using session::AppState;

namespace {

namespace fs = std::filesystem;
using json::Json;

struct PrefsApp {
  testing::RunningApp app;
  // Taken from the shell itself, so the tests look in the folder the commands really write to.
  fs::path config() { return app.shell().folders().config; }
  fs::path file() { return config() / "prefs.json"; }
  // Without `expected` the key is left out altogether, which means no guard. An empty object is a
  // different request: a guard that names no values and so matches whatever is stored.
  testing::Answer update(Json patch, std::optional<Json> expected = std::nullopt) {
    Json args = {{"patch", std::move(patch)}};
    if (expected) args["expected"] = *expected;
    return app.call("main", "update_prefs", std::move(args));
  }
  // A reference to the live state, not a copy: what a test plants here is what the next command
  // finds.
  AppState& state() { return app.shell().state<AppState>(); }
};

TEST(PrefsCommands, GetPrefsOnAFreshMachine) {
  PrefsApp p;
  auto a = p.app.call("main", "get_prefs");
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["aiEnabled"], true);
  EXPECT_EQ(a.value["backupMinutes"], 10);
  EXPECT_EQ(a.value["inspiration"]["blockedApps"],
            nlohmann::json(prefs::default_blocked_apps(prefs::kHostSystem)));
  EXPECT_EQ(a.value["backupFolder"], (p.app.root() / "docs" / "小说备份").string());
  // The exact count makes a member added to or dropped from the view fail here until this test is
  // brought up to date.
  EXPECT_EQ(a.value.size(), 28u);
  // Reading the settings must not write them: the defaults are answered while no file exists.
  EXPECT_FALSE(fs::exists(p.file()));
}

TEST(PrefsCommands, UpdateStoresAcceptedValuesAndIgnoresTheRest) {
  PrefsApp p;
  // One patch mixes values that are taken with values that are passed over, and the call still
  // succeeds. 1440 and 99 are the upper ends of their ranges, 1 to 1440 and 1 to 99.
  auto a = p.update({{"highlight", false},
                     {"scriptDialogueRate", 0},
                     {"theme", "sepia"},
                     {"look", "glass"},
                     {"backupMinutes", 1440},
                     {"backupDir", "   "},
                     {"modules", {{"memes", false}}},
                     {"dormantAfter", 99},
                     {"lastNewKind", "script"},
                     {"materialsWeb", nullptr},
                     {"inspiration", {{"blockedApps", {"  a.exe ", "", "   "}}}}});
  ASSERT_TRUE(a.ok) << a.value;
  auto saved = prefs::load_prefs(p.config());
  EXPECT_FALSE(saved.highlight);
  // The 0 sent for the rate is not stored and is no error either; the file holds 220.
  EXPECT_EQ(saved.script_dialogue_rate, 220u);
  EXPECT_EQ(saved.theme, "auto");
  EXPECT_EQ(saved.look, "glass");
  EXPECT_EQ(saved.backup_minutes, 1440u);
  // A folder of blanks counts as no folder, so the field stays unset instead of holding three
  // spaces.
  EXPECT_FALSE(saved.backup_dir.has_value());
  EXPECT_EQ(saved.dormant_after, 99u);
  EXPECT_EQ(saved.last_new_kind, "script");
  EXPECT_FALSE(saved.materials_web.has_value());
  // Of the three entries sent, "  a.exe " is trimmed and the two blank ones are dropped.
  EXPECT_EQ(saved.inspiration.blocked_apps, std::vector<std::string>{"a.exe"});
  EXPECT_EQ(saved.modules, (std::map<std::string, bool>{{"memes", false}}));
  // The answer is what get_prefs gives right afterwards.
  EXPECT_EQ(a.value, p.app.call("main", "get_prefs").value);

  ASSERT_TRUE(p.update({{"modules", {{"memes", true}}},
                        {"backupDir", "/b "},
                        {"inspiration", {{"showOrb", false}}}})
                  .ok);
  saved = prefs::load_prefs(p.config());
  // The map keeps only modules that are off. Switching memes back on removes its entry instead of
  // storing true.
  EXPECT_TRUE(saved.modules.empty());
  // The trailing space survives: a folder is tested for being blank but is not trimmed, unlike the
  // names of blocked apps.
  EXPECT_EQ(saved.backup_dir, "/b ");
  EXPECT_FALSE(saved.inspiration.show_orb);
  // The nested object is merged member by member, so a patch with showOrb alone leaves the blocked
  // apps as they were.
  EXPECT_EQ(saved.inspiration.blocked_apps, std::vector<std::string>{"a.exe"});
}

TEST(PrefsCommands, EveryRefusalLeavesTheFileByteForByte) {
  PrefsApp p;
  // Two cases below lean on these values: the stale guard expects theme "auto" while "dark" is
  // stored, and the conflict case gives redo the Ctrl+U that undo already has.
  ASSERT_TRUE(p.update({{"theme", "dark"}, {"shortcuts", {{"undo", "Ctrl+U"}}}}).ok);
  const std::string before = testing::file_bytes(p.file());
  // Several patches pair a good change, highlight false, with a bad one, so an update applied
  // halfway would show in the bytes. 4294967296 is 2^32, one past what 32 unsigned bits hold. In
  // "backup before dormant" both numbers are out of range and the backup message must win, which
  // fixes the order of the checks. The 8.0 guard must fail against a stored 8, although nlohmann's
  // plain == calls those two equal.
  struct Case {
    const char* name;
    Json patch;
    // {} in the table means no guard is sent, while Json::array() sends one of the wrong type.
    std::optional<Json> expected;
    std::string text;  // empty: an argument error of the shell
  } cases[] = {
      {"wrong type", {{"highlight", "no"}}, {}, ""},
      {"negative", {{"backupMinutes", -5}}, {}, ""},
      {"fraction", {{"dormantAfter", 8.5}}, {}, ""},
      {"too wide", {{"aiConfirmAboveFen", 4294967296LL}}, {}, ""},
      {"bad kind", {{"lastNewKind", "Dirad"}}, {}, ""},
      {"patch not an object", Json::array(), {}, ""},
      {"expected not an object", Json::object(), Json::array(), ""},
      {"stale guard", {{"highlight", false}}, Json{{"theme", "auto"}}, "设置已被修改，请重新查看"},
      {"guard on unknown key",
       {{"highlight", false}},
       Json{{"colour", "red"}},
       "设置已被修改，请重新查看"},
      {"guard 8.0 against 8",
       {{"highlight", false}},
       Json{{"dormantAfter", 8.0}},
       "设置已被修改，请重新查看"},
      {"backup 0",
       {{"highlight", false}, {"backupMinutes", 0}},
       {},
       "自动备份间隔请输入 1 至 1440 分钟"},
      {"backup before dormant",
       {{"dormantAfter", 100}, {"backupMinutes", 5000}},
       {},
       "自动备份间隔请输入 1 至 1440 分钟"},
      {"dormant 100",
       {{"highlight", false}, {"dormantAfter", 100}},
       {},
       "请输入 1 至 99 之间的章数"},
      {"dormant 0", {{"dormantAfter", 0}}, {}, "请输入 1 至 99 之间的章数"},
      {"malformed shortcut",
       {{"highlight", false}, {"shortcuts", {{"redo", "Shift+A"}}}},
       {},
       "这个组合键不能用作快捷键。"},
      {"shortcut conflict",
       {{"shortcuts", {{"redo", "Ctrl+U"}}}},
       {},
       "各项快捷键需要使用不同的组合键。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = p.update(c.patch, c.expected);
    ASSERT_FALSE(a.ok);
    ASSERT_TRUE(a.value.is_string());
    if (c.text.empty()) {
      EXPECT_TRUE(a.value.get<std::string>().starts_with("invalid args")) << a.value;
    } else {
      EXPECT_EQ(a.value, c.text);
    }
    EXPECT_EQ(testing::file_bytes(p.file()), before);
  }
  // Leaving out the patch altogether is refused too; only an empty object stands for "change
  // nothing".
  EXPECT_FALSE(p.app.call("main", "update_prefs", Json::object()).ok);
  EXPECT_EQ(testing::file_bytes(p.file()), before);
}

// A patch may carry members that cannot be patched and members with other
// names (a whole settings view sent back): they are ignored, whatever their
// values, and the update keeps the values it read for them.
TEST(PrefsCommands, MembersThatCannotBePatchedAreIgnored) {
  PrefsApp p;
  // Seeded with save_prefs because update_prefs cannot set these members. They differ from what
  // the patch below sends, so one taken by mistake would show.
  prefs::Prefs stored = prefs::default_prefs();
  stored.ai_provider = "other";
  stored.meme_level = {{"w1", "open"}};
  stored.recent = {{(p.app.root() / "home").string(), "书"}};
  stored.inspiration.close_hint_seen = true;
  stored.inspiration.positions = {{"DP-1", {1, 2, "left"}}};
  ASSERT_TRUE(prefs::save_prefs(p.config(), stored).has_value());

  // aiProvider 5 and materialsWebSeen "yes" have odd types and still cause no argument error,
  // unlike highlight "no" in the refusal test: types are checked only for members that can be
  // patched.
  auto a = p.update({{"colour", "red"},
                     {"aiProvider", 5},
                     {"materialsWebSeen", "yes"},
                     {"memeLevel", {{"w1", "off"}}},
                     {"recent", Json::array()},
                     {"backupFolder", "/elsewhere"},
                     {"highlight", false},
                     {"inspiration",
                      {{"glow", true},
                       {"closeHintSeen", false},
                       {"positions", nullptr},
                       {"enabled", false},
                       {"trayOnly", true}}}});
  ASSERT_TRUE(a.ok) << a.value;
  auto saved = prefs::load_prefs(p.config());
  // Starting from the stored settings and changing two fields makes the comparison cover the whole
  // structure. Of the inspiration members only trayOnly gets through.
  prefs::Prefs want = stored;
  want.highlight = false;
  want.inspiration.tray_only = true;
  EXPECT_EQ(saved, want);

  // The view the page holds goes back unchanged and changes nothing.
  const std::string before = testing::file_bytes(p.file());
  auto view = p.app.call("main", "get_prefs").value;
  auto again = p.update(view);
  ASSERT_TRUE(again.ok) << again.value;
  EXPECT_EQ(testing::file_bytes(p.file()), before);
  EXPECT_EQ(again.value, view);
}

TEST(PrefsCommands, GuardThatMatchesLetsTheChangeThrough) {
  PrefsApp p;
  // No file exists yet, so the guard is compared with the defaults: theme auto, dormantAfter 8 and
  // no module switched off.
  auto a = p.update({{"theme", "dark"}},
                    Json{{"theme", "auto"}, {"dormantAfter", 8}, {"modules", Json::object()}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["theme"], "dark");
  // The theme is "dark" by now, yet an empty guard has nothing to compare and lets the change
  // through.
  EXPECT_TRUE(p.update({{"theme", "light"}}, Json::object()).ok);
}

TEST(PrefsCommands, EmptyPatchReplacesABrokenFileWithTheDefaults) {
  PrefsApp p;
  fs::create_directories(p.config());
  testing::write_prefs_file(p.config(), "{broken");
  // Even an empty patch goes through load and save. The text that does not parse is kept beside
  // the file as prefs.json.broken before the defaults take its place.
  ASSERT_TRUE(p.update(Json::object()).ok);
  EXPECT_EQ(testing::file_bytes(p.config() / "prefs.json.broken"), "{broken");
  EXPECT_EQ(testing::file_bytes(p.file()), prefs::prefs_text(prefs::default_prefs()));
}

TEST(PrefsCommands, UnreadableFileFailsChangesAndStays) {
  PrefsApp p;
  fs::create_directories(p.config());
  // The byte 0xFF never occurs in UTF-8. Such a file is treated as unreadable, not as broken JSON:
  // the update fails, and the file stays in place instead of being replaced by defaults.
  testing::write_prefs_file(p.config(), "{\"theme\":\"\xFF\"}");
  auto a = p.update({{"highlight", false}});
  ASSERT_FALSE(a.ok);
  EXPECT_TRUE(a.value.get<std::string>().starts_with("读写文件时出错：")) << a.value;
  EXPECT_EQ(testing::file_bytes(p.file()), "{\"theme\":\"\xFF\"}");
  // Reading is more lenient than changing: get_prefs still answers although the same file stops an
  // update.
  EXPECT_TRUE(p.app.call("main", "get_prefs").ok);
}

TEST(PrefsCommands, AFailedSaveAnswersTheFileErrorAndRunsNoEffect) {
  PrefsApp p;
  ASSERT_TRUE(p.update({{"highlight", false}}).ok);
  const std::string before = testing::file_bytes(p.file());
  runtime::CancelFlag job;
  {
    std::lock_guard lock(p.state().running_job.mutex);
    // A job that switching AI off would cancel if the save went through, so its flag tells whether
    // effects run before the save has succeeded.
    p.state().running_job.value.current = ai::run::CurrentRun{};
    p.state().running_job.value.current->cancel = job;
  }
  // The lambda keeps the limit to this one call, so the checks after it run outside its scope.
  auto a = [&] {
    testing::FileSizeLimit limit(16);  // the new file cannot be written in full
    return p.update({{"aiEnabled", false}});
  }();
  ASSERT_FALSE(a.ok);
  EXPECT_TRUE(a.value.get<std::string>().starts_with("读写文件时出错：")) << a.value;
  EXPECT_EQ(testing::file_bytes(p.file()), before);
  EXPECT_FALSE(job.raised());
}

TEST(PrefsCommands, ConcurrentUpdatesNeverLoseOne) {
  PrefsApp p;
  constexpr int kEach = 15;
  // Each update reads the file, adds one key and saves. If two threads started from the same text,
  // the later save would drop the other's key. The values are false because a module set to true
  // leaves no entry to count.
  auto writer = [&](const std::string& prefix) {
    for (int i = 0; i < kEach; ++i)
      EXPECT_TRUE(p.update({{"modules", {{prefix + std::to_string(i), false}}}}).ok);
  };
  std::thread a(writer, "a"), b(writer, "b");
  a.join();
  b.join();
  // a0 to a14 and b0 to b14 are 30 different keys, and all must be there.
  EXPECT_EQ(prefs::load_prefs(p.config()).modules.size(), 2u * kEach);
}

TEST(PrefsCommands, ForgetRecentRemovesEverySpellingAndFiltersMissingFiles) {
  PrefsApp p;
  fs::path book = p.app.root() / "Books" / "A.dirad";
  fs::create_directories(book.parent_path());
  testing::write_bytes(book, "x");
  prefs::Prefs stored;
  std::string upper = book.string();
  // toupper is undefined for negative values, which the bytes of a non-ASCII path can be where
  // char is signed; hence the cast.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string backslashed = upper;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  stored.recent = {{book.string(), "甲"}, {"/gone/B.dirad", "乙"}, {backslashed, "甲"}};
  ASSERT_TRUE(prefs::save_prefs(p.config(), stored).has_value());

  auto seen = p.app.call("main", "get_prefs");
  ASSERT_EQ(seen.value["recent"].size(),
            1u);  // the missing file and the odd spelling are not on disk
  // Filtering belongs to the view only: it shows one entry while the file still holds all three,
  // so a missing book is not forgotten by a mere read.
  EXPECT_EQ(prefs::load_prefs(p.config()).recent.size(), 3u);

  // The plain spelling removes two entries, itself and the upper-case one with backslashes. The
  // missing B.dirad is a different path and stays.
  auto a = p.app.call("main", "forget_recent", {{"path", book.string()}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_TRUE(a.value["recent"].empty());
  auto left = prefs::load_prefs(p.config()).recent;
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].path, "/gone/B.dirad");

  // Forgetting a path that is not listed succeeds and removes nothing.
  EXPECT_TRUE(p.app.call("main", "forget_recent", {{"path", "/nothing"}}).ok);
  EXPECT_EQ(prefs::load_prefs(p.config()).recent.size(), 1u);
  EXPECT_FALSE(p.app.call("main", "forget_recent", Json::object()).ok);
  EXPECT_FALSE(p.app.call("main", "forget_recent", {{"path", 3}}).ok);
}

TEST(PrefsCommands, SwitchedOffModulesRaiseTheirCancelFlags) {
  PrefsApp p;
  auto& s = p.state();
  runtime::CancelFlag side, run;
  {
    std::lock_guard lock(s.meme_state.sync.mutex);
    // Only a download marked as running can be cancelled, so this has to be set for the memes
    // switch to have an effect.
    s.meme_state.sync.value.running = true;
  }
  const auto meme_cancelled = [&s] { return s.meme_state.sync.value.cancel_requested; };
  {
    std::lock_guard lock(s.ai_state.side_job.mutex);
    s.ai_state.side_job.value = AiSideJob{side};
  }
  {
    std::lock_guard lock(s.running_job.mutex);
    s.running_job.value.current.emplace().cancel = run;
  }
  ASSERT_TRUE(p.update({{"highlight", false}}).ok);
  EXPECT_FALSE(meme_cancelled() || side.raised() || run.raised());

  ASSERT_TRUE(p.update({{"modules", {{"memes", false}}}}).ok);
  EXPECT_TRUE(meme_cancelled());
  EXPECT_EQ(s.meme_state.sync.value.message, "正在取消下载…");
  EXPECT_FALSE(side.raised() || run.raised());

  // The materials switch stops both the side job and the current run; memes above touched neither.
  ASSERT_TRUE(p.update({{"modules", {{"materials", false}}}}).ok);
  EXPECT_TRUE(side.raised());
  EXPECT_TRUE(run.raised());
}

TEST(PrefsCommands, AStoredMaterialsSwitchStopsWorkOnlyWhenItGoesOff) {
  PrefsApp p;
  // Stored as off before the flags are planted, so the flags can only be raised by one of the
  // later updates.
  ASSERT_TRUE(p.update({{"modules", {{"materials", false}}}}).ok);
  auto& s = p.state();
  runtime::CancelFlag side, run;
  {
    std::lock_guard lock(s.ai_state.side_job.mutex);
    s.ai_state.side_job.value = AiSideJob{side};
  }
  {
    std::lock_guard lock(s.running_job.mutex);
    s.running_job.value.current.emplace().cancel = run;
  }
  // The stored false is seen again by every later save; only a change of
  // the switch itself may stop the work.
  ASSERT_TRUE(p.update({{"theme", "dark"}}).ok);
  ASSERT_TRUE(p.update({{"modules", {{"materials", false}}}}).ok);
  // Going from off to on is a change as well, but not one that stops work. It also sets up the
  // on-to-off step below.
  ASSERT_TRUE(p.update({{"modules", {{"materials", true}}}}).ok);
  EXPECT_FALSE(side.raised() || run.raised());
  ASSERT_TRUE(p.update({{"modules", {{"materials", false}}}}).ok);
  EXPECT_TRUE(side.raised());
  EXPECT_TRUE(run.raised());
}

TEST(PrefsCommands, MemesOffWithoutADownloadChangesNothing) {
  PrefsApp p;
  ASSERT_TRUE(p.update({{"modules", {{"memes", false}}}}).ok);
  auto& sync = p.state().meme_state.sync.value;
  EXPECT_FALSE(sync.cancel_requested);
  EXPECT_FALSE(sync.message.has_value());
}

TEST(PrefsCommands, AiOffCancelsTheRunningJobRevokesPermitsAndStopsTheBooksTask) {
  PrefsApp p;
  fs::path path = p.app.root() / "甲.dirad";
  ASSERT_TRUE(p.app.call("main", "create_book", {{"path", path.string()}, {"title", "甲"}}).ok);
  auto& s = p.state();
  runtime::CancelFlag job, task;
  // Shared with the book slot, so the scan can still be asked whether it was cancelled after the
  // slot has let go of it.
  auto scan = std::make_shared<work::RelationScanRun>(ai::llm::PriceTriple{},
                                                      std::vector<work::RemainingChapter>{});
  {
    std::lock_guard lock(s.running_job.mutex);
    s.running_job.value.current = ai::run::CurrentRun{};
    s.running_job.value.current->cancel = job;
  }
  {
    std::lock_guard lock(s.ai_permits.mutex);
    s.ai_permits.value.queue.push_back(ai::llm::AiPermit{});
  }
  {
    std::lock_guard lock(s.book_slot.mutex);
    // create_book above left the book open in this slot, which the lines below rely on.
    ASSERT_TRUE(s.book_slot.value);
    s.book_slot.value->session.task = work::RunningTask{task};
    s.book_slot.value->relation_scan.running = scan;
    s.book_slot.value->relation_scan.status.state = work::ScanRunState::Running;
  }
  ASSERT_TRUE(p.update({{"theme", "dark"}}).ok);
  EXPECT_FALSE(job.raised() || task.raised() || scan->cancelled());
  EXPECT_EQ(s.ai_permits.value.queue.size(), 1u);

  ASSERT_TRUE(p.update({{"aiEnabled", false}}).ok);
  EXPECT_TRUE(job.raised());
  EXPECT_TRUE(task.raised());
  EXPECT_TRUE(scan->cancelled());
  std::lock_guard lock(s.book_slot.mutex);
  EXPECT_TRUE(s.ai_permits.value.queue.empty());
  // Raising the flags is not enough: the slot must also drop the task and the scan and show the
  // scan as cancelled, or the book would still look busy.
  EXPECT_FALSE(s.book_slot.value->session.task.has_value());
  EXPECT_FALSE(s.book_slot.value->relation_scan.running);
  EXPECT_EQ(s.book_slot.value->relation_scan.status.state, work::ScanRunState::Cancelled);
}

TEST(PrefsCommands, AppearanceGoesToTheOrbEvenWhenTheThemeIsIgnored) {
  PrefsApp p;
  // The orb has to listen before the update is sent, or the event could go by unseen.
  ASSERT_TRUE(p.app.call("orb", "plugin:event|listen", {{"event", "orb-appearance"}}).ok);
  ASSERT_TRUE(p.update({{"theme", "sepia"}}).ok);
  ASSERT_TRUE(p.app.wait_event("orb", "orb-appearance"));
  for (const auto& e : p.app.events()) {
    if (e.event == "orb-appearance") {
      // The event carries what is stored after the update, "auto", and not the "sepia" that was
      // asked for.
      EXPECT_EQ(e.payload, (Json{{"theme", "auto"}, {"look", "pure"}}));
    }
  }
}

TEST(PrefsCommands, OrbMayNotChangeSettings) {
  PrefsApp p;
  // The same patch is accepted from "main" elsewhere in these tests, so the refusal here depends
  // on the calling window alone.
  auto a = p.app.call("orb", "update_prefs", {{"patch", {{"highlight", false}}}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "灵感球不能调用此命令。");
}

}  // namespace
}  // namespace quillstead::commands
