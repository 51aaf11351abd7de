// The tray, the global shortcuts and the log-in entry following the
// settings, on the headless shell's fakes; and the start-up switches.
#include "orb/resident.h"

#include <gtest/gtest.h>

#include "orb/runtime.h"
#include "prefs/prefs.h"
#include "support/running_app.h"
#include "support/saved_prefs.h"
#include "support/temp_dir.h"

namespace quillstead::orb {
namespace {

namespace resident_test {

namespace fs = std::filesystem;
using platform::headless::FakeResident;

// The texts are compared in order, with "-" standing for a separator as `menu_texts` writes it.
const std::vector<std::string> kFullMenu = {"显示灵感球", "打开砚川",     "打开灵感库", "-",
                                            "收录剪贴板", "区域截图收录", "随手记",     "灵感设置",
                                            "-",          "退出砚川"};
// The menu when the tray icon is not wanted: opening the main window and quitting remain.
const std::vector<std::string> kShortMenu = {"打开砚川", "-", "退出砚川"};

std::vector<std::string> menu_texts(const FakeResident::Tray& tray) {
  std::vector<std::string> out;
  // A separator is recognised by its empty id, whatever its text holds.
  for (auto& item : tray.menu) out.push_back(item.id.empty() ? "-" : item.text);
  return out;
}

// Keeps the key's name without its modifiers, so Ctrl+Alt+C appears as "C". Being a set, it says
// nothing about the order or number of registrations.
std::set<std::string> registered(FakeResident& fake) {
  std::set<std::string> out;
  for (auto& key : fake.registered()) out.insert(key.key);
  return out;
}

// Waits until `done` holds, at most two seconds.
bool eventually(const std::function<bool()>& done) {
  // 400 rounds of 5 ms make the two seconds; the condition runs on the test's own thread each
  // time.
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The condition may have come true during the last sleep, so it is tried once more.
  return done();
}

nlohmann::json status(testing::RunningApp& app) { return app.call("main", "orb_status").value; }

// The start-up application of the settings has run.
void started(testing::RunningApp& app) { ASSERT_TRUE(testing::settings_applied(app)); }

// The notices waiting for the orb page, taken as it takes them.
nlohmann::json taken_notices(testing::RunningApp& app) {
  // Taking empties the queue, so a notice is seen by one call and a later call returns just what
  // came since.
  return app.call("orb", "orb_take").value["notices"];
}

// The answer of a call as the bridge writes it.
std::string answer_text(testing::RunningApp& app, const std::string& window,
                        const std::string& cmd) {
  // The reply may arrive on another thread, so the promise carries it here and the wait ends after
  // five seconds. The text is kept unparsed because a parsed object would sort its keys and hide
  // the order they were written in.
  std::promise<std::string> promise;
  auto future = promise.get_future();
  app.shell().invoke_text(window, cmd, nlohmann::json::object(),
                          [&](std::string envelope) { promise.set_value(std::move(envelope)); });
  return future.wait_for(std::chrono::seconds(5)) == std::future_status::ready ? future.get()
                                                                               : "no answer";
}

}  // namespace resident_test

using namespace resident_test;

// Each case starts a new application on its own saved settings and checks everything that follows
// from them: icon, menu, keys, orb window and log-in entry.
TEST(ApplyInspirationPrefs, FollowsEachModeOfTheSettings) {
  struct Case {
    const char* name;
    // Edits the settings before they are saved, so the application finds them at start-up.
    std::function<void(prefs::Prefs&)> prefs;
    bool tray_visible;
    std::vector<std::string> menu;
    std::set<std::string> keys;
    bool orb_window;
    bool autostart;
  };
  // Every case asks for autostart. The cases that expect none therefore show that the entry also
  // depends on the module being on and on the orb or the tray being wanted.
  auto on = [](prefs::Prefs& p) { p.inspiration.autostart = true; };
  const Case cases[] = {
      {"shown", on, true, kFullMenu, {"C", "N", "X"}, true, true},
      {"tray only",
       [&](prefs::Prefs& p) {
         on(p);
         p.inspiration.show_orb = false;
         p.inspiration.tray_only = true;
       },
       true,
       kFullMenu,
       {"C", "N", "X"},
       false,
       true},
      {"neither shown nor in the tray",
       [&](prefs::Prefs& p) {
         on(p);
         // The module itself stays on here. With neither the orb nor the tray wanted, the outcome
         // is the same as with the module off.
         p.inspiration.show_orb = false;
       },
       false,
       kShortMenu,
       {},
       false,
       false},
      {"module off",
       [&](prefs::Prefs& p) {
         on(p);
         p.modules["inspiration"] = false;
       },
       false,
       kShortMenu,
       {},
       false,
       false},
  };
  for (const auto& c : cases) {
    // The folder is declared before the application, so it is removed after the application has
    // ended.
    quillstead::testing::TempDir root;
    testing::with_saved_prefs(root.path(), c.prefs);
    testing::RunningApp app({"quillstead"}, root.path());
    started(app);
    auto& fake = app.shell().fake_resident();
    auto tray = fake.tray();
    EXPECT_EQ(tray.visible, c.tray_visible) << c.name;
    EXPECT_EQ(menu_texts(tray), c.menu) << c.name;
    EXPECT_EQ(registered(fake), c.keys) << c.name;
    EXPECT_EQ(app.shell().has_window("orb"), c.orb_window) << c.name;
    EXPECT_EQ(fake.autostart(), c.autostart) << c.name;
    auto s = status(app);
    // Without conflicts the page gets an empty object and not null, while a missing autostart
    // error is null.
    EXPECT_EQ(s["conflicts"], nlohmann::json::object()) << c.name;
    EXPECT_EQ(s["autostartError"], nullptr) << c.name;
    EXPECT_EQ(s["bindings"].size(), c.keys.size()) << c.name;
  }
}

TEST(ApplyInspirationPrefs, StatusListsBindingsInKeyOrder) {
  testing::RunningApp app;
  started(app);
  // Compared as text, since the order of the keys is what is being checked: Clipboard, Note,
  // Screen. The three combinations are the defaults, as no settings were saved.
  const std::string want =
      R"({"ok":true,"value":{"bindings":{"inspirationClipboard":"Ctrl+Alt+C",)"
      R"("inspirationNote":"Ctrl+Alt+N","inspirationScreen":"Ctrl+Alt+X"},"conflicts":{},)"
      R"("autostartError":null}})";
  EXPECT_EQ(answer_text(app, "main", "orb_status"), want);
  EXPECT_EQ(answer_text(app, "orb", "orb_status"), want);  // the orb may ask too
}

// Two kinds of failure meet here: a key name that cannot be parsed and a combination that an
// earlier binding already holds. Each is reported under its own binding and leaves the others
// working.
TEST(ApplyInspirationPrefs, ABadOrTakenBindingFailsAloneAndOthersStay) {
  quillstead::testing::TempDir root;
  testing::with_saved_prefs(root.path(), [](prefs::Prefs& p) {
    p.shortcuts["inspirationNote"] = "Ctrl+Alt+Nope";
    p.shortcuts["inspirationClipboard"] = "Ctrl+Alt+K";
    p.shortcuts["inspirationScreen"] = "Ctrl+Alt+K";  // taken by the earlier row
  });
  testing::RunningApp app({"quillstead"}, root.path());
  started(app);
  auto& fake = app.shell().fake_resident();
  auto s = status(app);
  // The two messages differ: the first says the combination cannot be registered, the second that
  // it is in use elsewhere.
  EXPECT_EQ(s["conflicts"],
            (nlohmann::json{{"inspirationNote", "这个组合键无法注册，请换一个。"},
                            {"inspirationScreen", "这个组合被其他软件占用了，换一个吧。"}}));
  EXPECT_EQ(s["bindings"]["inspirationNote"], "Ctrl+Alt+Nope");  // still listed
  // K is held once, for the clipboard binding that came first.
  EXPECT_EQ(registered(fake), (std::set<std::string>{"K"}));
}

TEST(ApplyInspirationPrefs, ATakenKeyIsRetriedOnlyWhenTheWantedBindingsChange) {
  testing::RunningApp app;
  started(app);
  auto& fake = app.shell().fake_resident();
  // X is already registered at this point, so marking it as taken has an effect only when it is
  // registered again.
  fake.set_taken({*platform::parse_hotkey("Ctrl+Alt+X")});
  // Start-up has registered keys already, so the checks below compare with this count.
  int before = fake.registrations();
  // Recording releases every key; its end registers them again, and the
  // taken one fails alone.
  ASSERT_TRUE(app.call("main", "orb_record_shortcut", {{"recording", true}}).ok);
  EXPECT_EQ(registered(fake), std::set<std::string>{});
  // While recording no bindings are wanted, so the status lists none.
  EXPECT_EQ(status(app)["bindings"], nlohmann::json::object());
  ASSERT_TRUE(app.call("main", "orb_record_shortcut", {{"recording", false}}).ok);
  EXPECT_EQ(registered(fake), (std::set<std::string>{"C", "N"}));
  EXPECT_EQ(status(app)["conflicts"],
            (nlohmann::json{{"inspirationScreen", "这个组合被其他软件占用了，换一个吧。"}}));
  // C and N count; the refused attempt for X does not.
  EXPECT_EQ(fake.registrations(), before + 2);
  // The same settings again: nothing registered or released, the conflict stays.
  fake.set_taken({});
  int releases = fake.releases();
  // X is free by now, but the wanted bindings are the same as last time, so no key is touched and
  // the old conflict is still reported.
  ASSERT_TRUE(apply_inspiration_prefs(app.shell()));
  EXPECT_EQ(fake.registrations(), before + 2);
  EXPECT_EQ(fake.releases(), releases);
  EXPECT_EQ(status(app)["conflicts"].size(), 1u);
  EXPECT_EQ(fake.tray().menus_installed, 1);  // the menu stays as it was
}

TEST(ApplyInspirationPrefs, ChangingOneBindingMovesOnlyThatKey) {
  testing::RunningApp app;
  started(app);
  auto& fake = app.shell().fake_resident();
  // Both counts are taken after start-up, so the three first registrations do not disturb the
  // differences below.
  int registrations = fake.registrations();
  int releases = fake.releases();
  auto saved = app.call("main", "update_prefs",
                        {{"patch", {{"shortcuts", {{"inspirationNote", "Ctrl+Alt+F9"}}}}}});
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  // Saving sets off an application of its own. Whichever of the two runs second finds the keys as
  // wanted, so the totals rise by one release and one registration.
  ASSERT_TRUE(apply_inspiration_prefs(app.shell()));
  EXPECT_EQ(registered(fake), (std::set<std::string>{"C", "F9", "X"}));
  EXPECT_EQ(fake.registrations(), registrations + 1);
  EXPECT_EQ(fake.releases(), releases + 1);
}

TEST(ApplyInspirationPrefs, AnAutostartFailureIsReportedWithItsPrefix) {
  testing::RunningApp app;
  started(app);
  auto& fake = app.shell().fake_resident();
  fake.set_autostart_failure("no folder");
  // The settings have not changed since start-up, yet the log-in entry is written again. This is
  // unlike the keys, which are left alone when the wanted bindings are the same.
  ASSERT_TRUE(apply_inspiration_prefs(app.shell()));
  EXPECT_EQ(status(app)["autostartError"], "无法更新开机启动：no folder");
  fake.set_autostart_failure(std::nullopt);
  ASSERT_TRUE(apply_inspiration_prefs(app.shell()));
  // The next application that succeeds clears the error.
  EXPECT_EQ(status(app)["autostartError"], nullptr);
}

// While a panel is open, turning the orb off does not remove its window at once. The page is first
// asked to save, and the window goes when the orb reports that it has left the panel.
TEST(ApplyInspirationPrefs, HidingWaitsForTheOrbsSaveAndHappensWhenItReportsBack) {
  testing::RunningApp app;
  started(app);
  // The listener is set up before the change so that the event cannot pass unheard.
  ASSERT_TRUE(app.call("orb", "plugin:event|listen", {{"event", "orb-save-before-hide"}}).ok);
  auto& rt = app.shell().state<Runtime>();
  {
    // The application's own thread uses this state too, so the mode is changed under its lock.
    std::lock_guard lock(rt.state_lock);
    rt.state.mode = OrbMode::Note;  // the quick note is open
  }
  auto saved = app.call("main", "update_prefs",
                        {{"patch", {{"inspiration", {{"showOrb", false}, {"trayOnly", true}}}}}});
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  ASSERT_TRUE(app.wait_event("orb", "orb-save-before-hide"));
  // The request to save has been sent, but the window must still be there for the page to act on
  // it.
  EXPECT_TRUE(app.shell().has_window("orb"));
  {
    // The braces release the lock before `orb_left_panel` runs.
    std::lock_guard lock(rt.state_lock);
    rt.state.mode = OrbMode::Compact;
  }
  orb_left_panel(app.shell());
  // The window goes some time after the report, so the test waits for it.
  EXPECT_TRUE(eventually([&] { return !app.shell().has_window("orb"); }));
  EXPECT_TRUE(app.shell().fake_resident().tray().visible);  // tray-only keeps the icon
}

TEST(OrbRecordShortcut, KeysDoNothingWhileRecordingAndTheMainWindowGoingEndsIt) {
  testing::RunningApp app;
  started(app);
  ASSERT_TRUE(app.call("orb", "plugin:event|listen", {{"event", "orb-state"}}).ok);
  auto& fake = app.shell().fake_resident();
  auto note = *platform::parse_hotkey("Ctrl+Alt+N");
  ASSERT_TRUE(app.call("main", "orb_record_shortcut", {{"recording", true}}).ok);
  // A press answers false when the key is not registered, and recording has released them all.
  EXPECT_FALSE(fake.press(note));
  // The orb may not switch recording.
  auto refused = app.call("orb", "orb_record_shortcut", {{"recording", false}});
  EXPECT_FALSE(refused.ok);
  // A refused call carries its message as the value.
  EXPECT_EQ(refused.value, "灵感球不能调用此命令。");
  // The argument must be a boolean; a string is refused and changes nothing.
  EXPECT_FALSE(app.call("main", "orb_record_shortcut", {{"recording", "yes"}}).ok);
  // Neither refused call has ended the recording.
  EXPECT_TRUE(app.shell().state<Runtime>().recording_shortcut.load());
  // The settings page goes with its window before it could end the recording.
  ASSERT_TRUE(app.call("main", "close_main_window", {{"quit", false}}).ok);
  // Closing the main window ends the recording and registers all three keys again, a little later
  // than the call returns.
  EXPECT_TRUE(eventually([&] { return registered(fake).size() == 3; }));
  EXPECT_FALSE(app.shell().state<Runtime>().recording_shortcut.load());
  EXPECT_TRUE(fake.press(note));
  // The note key works again: its press changes the orb's state, which reaches the page as this
  // event.
  EXPECT_TRUE(app.wait_event("orb", "orb-state"));
}

TEST(Tray, ItemsAndShortcutsRunTheirActions) {
  testing::RunningApp app;
  started(app);
  auto& fake = app.shell().fake_resident();
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "quillstead:close-main"}}).ok);
  // The clipboard shortcut captures: here the empty clipboard is reported.
  EXPECT_TRUE(fake.press(*platform::parse_hotkey("Ctrl+Alt+C")));
  nlohmann::json reported;
  // The check takes the queue each time it runs, so the batch that ended the wait has to be kept
  // in `reported`; taking again would find it empty.
  EXPECT_TRUE(eventually([&] { return !(reported = taken_notices(app)).empty(); }));
  EXPECT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0]["failure"], true) << reported;
  // A text that is not in the menu runs nothing.
  EXPECT_FALSE(fake.click_tray_item("没有这一项"));
  EXPECT_TRUE(fake.click_tray_item("退出砚川"));
  EXPECT_TRUE(app.wait_event("main", "quillstead:close-main"));
  // Quitting from the tray asks the main window to close first, and the request stays pending for
  // its page to read.
  EXPECT_EQ(app.call("main", "orb_pending_close").value, true);
}

TEST(Tray, TheIconStartsHiddenWithItsTooltip) {
  // Created hidden at start-up, before any menu; the application shows it.
  testing::RunningApp app;
  started(app);
  auto tray = app.shell().fake_resident().tray();
  EXPECT_TRUE(tray.exists);
  EXPECT_EQ(tray.tooltip, "砚川");
}

TEST(DoubleCopyListener, TwoQuickCopiesCaptureOnceAndOnlyWhileSwitchedOn) {
  testing::RunningApp app;
  started(app);
  ASSERT_TRUE(app.shell().has_window("orb"));
  auto& keys = app.shell().fake_resident();
  auto* desktop = app.shell().fake_capture();
  // Each capture reports once, in the orb's queue as the orb page takes it.
  int captures = 0;
  // Each take empties the queue, so the counts are added up and the function returns the total so
  // far.
  auto notices = [&] { return captures += int(taken_notices(app).size()); };
  auto copy = [&](const char* text) {
    keys.copy_keys({true, false});
    // The clipboard changes between the two key reports, as in a copy made by hand.
    desktop->set_clipboard({{"UTF8_STRING", text}}, {0, "/usr/bin/gedit", "笔记"});
    keys.copy_keys({false, false});
  };
  copy("一");
  copy("二");  // double copy is off by default
  // There is no event for a capture that does not happen, so the test allows 200 ms for one to
  // show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(notices(), 0);
  auto saved =
      app.call("main", "update_prefs", {{"patch", {{"inspiration", {{"doubleCopy", true}}}}}});
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  // The saved switch reaches the listener later than the call returns, and copies made before that
  // would not count.
  ASSERT_TRUE(eventually([&] { return app.shell().state<Runtime>().double_copy.load(); }));
  copy("三");
  copy("四");
  EXPECT_TRUE(eventually([&] { return notices() == 1; }));
  copy("五");  // starts a new pair
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The fifth copy is not paired with the fourth, which was used up by the capture.
  EXPECT_EQ(notices(), 1);
}

TEST(StartUp, OrbAndQuitSwitchesOfTheFirstLaunch) {
  {
    // With the orb switch on the first launch the application starts without its main window.
    testing::RunningApp app({"quillstead", "--orb"});
    started(app);
    EXPECT_FALSE(app.shell().has_window("main"));
    EXPECT_TRUE(app.shell().has_window("orb"));
    EXPECT_TRUE(app.shell().fake_resident().tray().visible);
  }
  {
    // With the module off "--orb" is ignored.
    quillstead::testing::TempDir root;
    testing::with_saved_prefs(root.path(),
                              [](prefs::Prefs& p) { p.modules["inspiration"] = false; });
    testing::RunningApp app({"quillstead", "--orb"}, root.path());
    started(app);
    EXPECT_TRUE(app.shell().has_window("main"));
  }
  {
    testing::RunningApp app({"quillstead", "--quit"});
    // There is nothing running to quit, so this launch ends by itself with code 0 and creates no
    // tray icon.
    EXPECT_EQ(app.wait_exit(), 0);
    EXPECT_FALSE(app.shell().fake_resident().has_tray());
  }
}

TEST(StartUp, ASecondLaunchWithOrbShowsTheOrb) {
  quillstead::testing::TempDir root;
  testing::with_saved_prefs(root.path(), [](prefs::Prefs& p) {
    p.inspiration.show_orb = false;
    p.inspiration.tray_only = true;
  });
  testing::RunningApp app({"quillstead"}, root.path());
  started(app);
  EXPECT_FALSE(app.shell().has_window("orb"));
  // A second launch is handled on the main loop, with the full argument list including the
  // program's name.
  app.shell().post_main([&] { on_second_launch(app.shell(), {"quillstead", "--orb"}, "/"); });
  EXPECT_TRUE(eventually([&] { return app.shell().has_window("orb"); }));
  auto saved = prefs::read_prefs_file(app.shell().folders().config);
  ASSERT_TRUE(saved);
  // The orb is turned on in the saved settings and not just for this run, so it will be there
  // after the next start.
  EXPECT_TRUE(saved->inspiration.show_orb);
}

}  // namespace
}  // namespace quillstead::orb
