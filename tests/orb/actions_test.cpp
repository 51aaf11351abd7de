// The orb's actions and the main window's requests, through the commands on
// the headless shell.
#include "orb/actions.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/running_app.h"

namespace quillstead::orb {
namespace actions_test {

using testing::RunningApp;

// Reads the file on disk and not the program's memory, so it shows what was really saved. A
// missing or broken file makes the parse throw.
nlohmann::json read_prefs(RunningApp& app) {
  return nlohmann::json::parse(std::ifstream(app.shell().folders().config / "prefs.json"));
}

// The settings are in place before the program starts, as they are for the
// author: what the program does at start follows them.
void write_prefs(const std::filesystem::path& root, const nlohmann::json& prefs) {
  testing::write_prefs_file(root / "config" / "com.quillstead.desktop", prefs.dump());
}

TEST(MainRequest, TheNewestRequestSurvivesTheAcknowledgementOfAnOlderOne) {
  RunningApp app;
  // The listener is registered before any action is sent, so that the event waited for later has
  // someone to go to.
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "inspiration-open"}}).ok);
  EXPECT_EQ(app.call("main", "orb_main_request").value, nullptr);
  // Acknowledging 3 while nothing is pending must not swallow the requests numbered 1 and 2 that
  // follow.
  EXPECT_EQ(app.call("main", "orb_main_request", {{"acknowledged", 3}}).value, nullptr);

  // The action may come as a plain string or as an object with a null value; both spellings are
  // accepted. The second request replaces the first, so only id 7 with sequence 2 is left to read.
  ASSERT_TRUE(app.call("orb", "orb_action", {{"action", "library"}, {"id", 5}}).ok);
  ASSERT_TRUE(app.call("orb", "orb_action", {{"action", {{"library", nullptr}}}, {"id", 7}}).ok);
  nlohmann::json second = {{"route", "library"}, {"shortcut", nullptr}, {"id", 7}, {"sequence", 2}};
  // The action's request is handed over on the runtime: wait for it, with a
  // deadline that only ends a hang, not a loaded machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Asking without an acknowledgement does not consume the request, so it can be polled freely.
  while (std::chrono::steady_clock::now() < deadline &&
         app.call("main", "orb_main_request").value != second)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(app.call("main", "orb_main_request").value.dump(), second.dump());  // keys in order
  EXPECT_TRUE(app.wait_event("main", "inspiration-open"));

  // Sequence 1 is older than the pending request, which therefore stays; only acknowledging 2
  // clears it.
  EXPECT_EQ(app.call("main", "orb_main_request", {{"acknowledged", 1}}).value, second);
  EXPECT_EQ(app.call("main", "orb_main_request").value, second);
  EXPECT_EQ(app.call("main", "orb_main_request", {{"acknowledged", 2}}).value, nullptr);
  EXPECT_EQ(app.call("main", "orb_main_request").value, nullptr);
}

TEST(MainRequest, SettingsKeepOnlyTheOrbsShortcuts) {
  struct Case {
    const char* action;
    nlohmann::json shortcut;
    // A shortcut that is not one of the orb's, such as "undo", does not refuse the action: the
    // settings request is still made, with a null shortcut.
    nlohmann::json recorded;  // the request's shortcut, or false for no request
  };
  const Case cases[] = {
      {"settings", "inspirationNote", "inspirationNote"},
      {"settings", "inspirationClipboard", "inspirationClipboard"},
      {"settings", "undo", nullptr},
      {"settings", nullptr, nullptr},
      {"open", "inspirationNote", false},
  };
  for (const auto& c : cases) {
    RunningApp app;
    ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "inspiration-open"}}).ok);
    auto answer = app.call("orb", "orb_action", {{"action", c.action}, {"shortcut", c.shortcut}});
    EXPECT_TRUE(answer.ok) << answer.value;
    EXPECT_TRUE(app.wait_event("main", "inspiration-open")) << c.action << c.shortcut;
    auto request = app.call("main", "orb_main_request").value;
    // A JSON null does not equal false, so the cases that expect a null shortcut go to the other
    // branch, where a request must exist.
    if (c.recorded == false) {
      EXPECT_EQ(request, nullptr) << c.action;
    } else {
      EXPECT_EQ(request["route"], "settings");
      EXPECT_EQ(request["shortcut"], c.recorded) << c.shortcut;
      EXPECT_EQ(request["id"], nullptr);
    }
  }
}

TEST(OrbAction, WithTheModuleOffOnlyOpenAndQuitAct) {
  testing::TempDir root;
  // Only the module switch is written; the rest of the settings is left for the program to fill
  // in.
  write_prefs(root.path(), {{"modules", {{"inspiration", false}}}});
  RunningApp app({"quillstead"}, root.path());
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "inspiration-open"}}).ok);
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "inspiration-prefs"}}).ok);
  for (const char* action : {"library", "settings", "note", "show"})
    EXPECT_TRUE(app.call("orb", "orb_action", {{"action", action}, {"id", 4}}).ok) << action;
  // Sent after the four actions that must do nothing, so the checks below look at the state once
  // all of them have been answered.
  EXPECT_TRUE(app.call("orb", "orb_action", {{"action", "open"}}).ok);
  EXPECT_TRUE(app.wait_event("main", "inspiration-open"));
  EXPECT_EQ(app.call("main", "orb_main_request").value, nullptr);
  EXPECT_FALSE(app.shell().has_window("orb"));
  // "show" leaves the settings as they were while the module is off.
  EXPECT_EQ(read_prefs(app)["modules"]["inspiration"], false);
  // The file written above had no such section, so this value was filled in by the program and not
  // changed by "show".
  EXPECT_EQ(read_prefs(app)["inspiration"]["showOrb"], true);
}

TEST(OrbAction, HideKeepsTheTrayAndShowLeavesIt) {
  struct Case {
    // A two-element array, read by index when the settings file is written.
    nlohmann::json before;  // showOrb, trayOnly
    const char* action;
    bool show_orb, tray_only;
  };
  // Hiding a visible orb turns trayOnly on, and showing it again leaves that on. With both values
  // false the orb is switched off, and neither action brings it back.
  const Case cases[] = {
      {{true, false}, "hide", false, true},
      {{false, true}, "show", true, true},
      {{false, false}, "show", false, false},  // the orb is off altogether: unchanged
      {{false, false}, "hide", false, false},
  };
  for (const auto& c : cases) {
    testing::TempDir root;
    write_prefs(root.path(),
                {{"inspiration", {{"showOrb", c.before[0]}, {"trayOnly", c.before[1]}}}});
    RunningApp app({"quillstead"}, root.path());
    ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "inspiration-prefs"}}).ok);
    auto answer = app.call("orb", "orb_action", {{"action", c.action}});
    ASSERT_TRUE(answer.ok) << answer.value;
    // The event is expected even where nothing changes, and waiting for it comes before the file
    // is read.
    EXPECT_TRUE(app.wait_event("main", "inspiration-prefs"));
    auto saved = read_prefs(app)["inspiration"];
    EXPECT_EQ(saved["showOrb"], c.show_orb) << c.action << c.before;
    EXPECT_EQ(saved["trayOnly"], c.tray_only) << c.action << c.before;
  }
}

TEST(OrbAction, AnUnreadableSettingsFileIsTheOrbsAnswer) {
  RunningApp app;
  // A directory in the place of the file makes it unreadable whatever the user's permissions. It
  // is made after the program has started, so the failure falls on the action and not on the
  // start.
  std::filesystem::create_directories(app.shell().folders().config / "prefs.json");
  auto answer = app.call("orb", "orb_action", {{"action", "hide"}});
  EXPECT_FALSE(answer.ok);
  ASSERT_TRUE(answer.value.is_string());
  EXPECT_TRUE(answer.value.get<std::string>().starts_with("读写文件时出错：")) << answer.value;
}

TEST(OrbAction, BadArgumentsAreRefusedBeforeAnythingHappens) {
  // One fault each: an unknown action, an action of the wrong type, a value where only null is
  // accepted, an id that is a string or a fraction, a numeric shortcut, and no action at all.
  const nlohmann::json cases[] = {
      {{"action", "fly"}},
      {{"action", 3}},
      {{"action", {{"library", 1}}}},
      {{"action", "library"}, {"id", "5"}},
      {{"action", "library"}, {"id", 1.5}},
      {{"action", "settings"}, {"shortcut", 5}},
      nlohmann::json::object(),
  };
  // One program serves all the cases, so a request recorded by any of them would still be there
  // for the last check.
  RunningApp app;
  for (const auto& args : cases) {
    auto answer = app.call("orb", "orb_action", args);
    EXPECT_FALSE(answer.ok) << args;
    EXPECT_TRUE(answer.value.is_string()) << args;
  }
  // An acknowledgement has to be a whole number, not negative and not in quotes.
  for (const nlohmann::json& ack : {nlohmann::json(-1), nlohmann::json(1.5), nlohmann::json("1")})
    EXPECT_FALSE(app.call("main", "orb_main_request", {{"acknowledged", ack}}).ok) << ack;
  // The orb's window may send actions but not read the main window's requests; the answer is the
  // refusal text.
  EXPECT_EQ(app.call("orb", "orb_main_request").value, "灵感球不能调用此命令。");
  EXPECT_EQ(app.call("main", "orb_main_request").value, nullptr);  // nothing was recorded
}

TEST(OrbAction, NoteOpensTheOrbAndAsksItForTheNote) {
  RunningApp app;
  ASSERT_TRUE(app.call("orb", "plugin:event|listen", {{"event", "orb-state"}}).ok);
  // Sent from the main window, so the orb has to be told through its own event and is not simply
  // answered.
  ASSERT_TRUE(app.call("main", "orb_action", {{"action", "note"}}).ok);
  EXPECT_TRUE(app.wait_event("orb", "orb-state"));
  EXPECT_TRUE(app.shell().has_window("orb"));
  auto& rt = app.shell().state<Runtime>();
  // The program's other threads may use this state as well, so it is read under its lock.
  std::lock_guard lock(rt.state_lock);
  EXPECT_TRUE(rt.state.note_requested);
}

}  // namespace actions_test
}  // namespace quillstead::orb
