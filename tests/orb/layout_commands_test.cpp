// The orb window on the headless shell's fake desktop: its creation and
// notices, the layout command, the drag and the main page's line.
#include "orb/layout_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "orb/window.h"
#include "platform/headless/orb_routes.h"
#include "prefs/prefs.h"
#include "session/app_state.h"
#include "support/no_config_shell.h"
#include "support/running_app.h"
#include "support/saved_prefs.h"

namespace quillstead::orb {
namespace layout_commands_cases {

using platform::Monitor;
using platform::PixelBox;
using testing::RunningApp;

// Shortcuts for the cases: the fake desktop shows what happened to the window, the runtime what
// the orb recorded about it, and the settings file what was kept.
struct OrbApp : RunningApp {
  OrbApp() = default;
  explicit OrbApp(const std::filesystem::path& root) : RunningApp({"quillstead"}, root) {}
  platform::headless::FakeOrbWindow& desk() { return shell().fake_orb_window(); }
  Runtime& rt() { return shell().state<Runtime>(); }
  // Loads the file anew at each call, so it shows what a command has just saved. Changes to the
  // returned value reach the app only through save().
  prefs::Prefs prefs() { return prefs::load_prefs(shell().folders().config); }
  void save(const prefs::Prefs& p) { ASSERT_TRUE(prefs::save_prefs(shell().folders().config, p)); }
  // A failed ASSERT in here returns from this helper only; the case that called it goes on.
  void open_orb() {
    ASSERT_TRUE(testing::settings_applied(*this));  // start-up shows its own orb first
    ASSERT_TRUE(create_orb_window(shell(), prefs().inspiration));
    // The cases wait for these events and count them, so both pages listen before a case posts or
    // lays out anything.
    for (const char* e : {"orb-state", "orb-placement"})
      ASSERT_TRUE(call("orb", "plugin:event|listen", {{"event", e}}).ok);
    for (const char* e : {"orb-receipt-shown", "orb-return-focus", "inspiration-notice"})
      ASSERT_TRUE(call("main", "plugin:event|listen", {{"event", e}}).ok);
  }
  // Copies the placement under the lock. It throws if no placement has been recorded yet, so an
  // orb must have been created before.
  OrbPlacement placement() {
    std::lock_guard lock(rt().state_lock);
    return rt().state.placement.value();
  }
  OrbMode mode() {
    std::lock_guard lock(rt().state_lock);
    return rt().state.mode;
  }
  // The window box is in screen pixels, while the ball and panel boxes of the same geometry are
  // relative to the window.
  PixelBox window() { return desk().geometry("orb").value().window; }
  // Counts the events seen so far without waiting; a zero means only that none has come up to now.
  int count(const std::string& label, const std::string& event) {
    int n = 0;
    for (auto& e : events()) n += e.label == label && e.event == event;
    return n;
  }
};

// The work area equals the bounds, as on a desktop without a task bar.
Monitor monitor(std::string name, platform::ScreenRect work, bool primary = false,
                double scale = 1.0) {
  Monitor m;
  m.name = std::move(name);
  m.bounds = work;
  m.work = work;
  m.primary = primary;
  m.scale = scale;
  return m;
}

TEST(OrbWindow, CreatedOnTheRememberedMonitorOrAtTheRightEdge) {
  testing::TempDir root;  // the orb switched off: no orb window until one is made
  {
    // No saved position: right edge, two fifths down.
    OrbApp app(testing::orb_switched_off(root.path()));
    app.open_orb();
    EXPECT_EQ(app.placement(),
              (OrbPlacement{"0,0", 1.0, 0, 0, 1920, 1080, 1920, 432, OrbEdge::Right}));
    // 1080 * 2 / 5 = 432 gives the top. The placement records the right edge itself, 1920, and the
    // window of 56 px ends there: 1920 - 56 = 1864.
    EXPECT_EQ(app.window(), (PixelBox{1864, 432, 56, 56}));
    EXPECT_FALSE(app.desk().shown("orb"));  // hidden until shown
    // Created again: the same window, not moved.
    app.desk().set_monitors({monitor("", {0, 0, 800, 600}, true)});
    EXPECT_TRUE(create_orb_window(app.shell(), app.prefs().inspiration));
    EXPECT_EQ(app.window(), (PixelBox{1864, 432, 56, 56}));
  }
  {
    testing::TempDir fresh;
    // A saved monitor that is gone falls back to the primary.
    OrbApp app(testing::orb_switched_off(fresh.path()));
    auto p = app.prefs();
    // B is listed second but is the primary, so taking simply the first monitor would fail here.
    // Its own saved position then applies, not the default at the right edge.
    p.inspiration.last_monitor = "gone";
    p.inspiration.positions["B"] = {2100, 50, "free"};
    app.save(p);
    app.desk().set_monitors(
        {monitor("A", {0, 0, 1920, 1080}), monitor("B", {1920, 0, 3840, 1080}, true)});
    app.open_orb();
    EXPECT_EQ(app.window(), (PixelBox{2100, 50, 56, 56}));
    EXPECT_EQ(app.placement().monitor, "B");
  }
  {
    OrbApp app(root.path());  // still switched off
    // Without a monitor there is nothing to place the window on: the creation fails and leaves no
    // window behind.
    app.desk().set_monitors({});
    auto made = create_orb_window(app.shell(), app.prefs().inspiration);
    ASSERT_FALSE(made);
    EXPECT_EQ(orb_error_text(made.error()), "没有可用的显示器。");
    EXPECT_FALSE(app.shell().has_window("orb"));
  }
}

TEST(OrbNotices, QueuedForTheOrbInOrderAndTakenOnce) {
  OrbApp app;
  app.open_orb();
  post_orb_notice(app.shell(), {"已收录", 7, false});
  post_orb_notice(app.shell(), {"读取剪贴板失败", std::nullopt, true});
  EXPECT_TRUE(app.wait_event("orb", "orb-state"));
  // The envelope's text, as the bridge sends it: the fields in their order.
  auto take = [&] {
    // Shared between this lambda and the callback, so the promise lives until the last of them
    // lets go of it.
    auto promise = std::make_shared<std::promise<std::string>>();
    auto answer = promise->get_future();
    app.shell().invoke_text("orb", "orb_take", nlohmann::json::object(),
                            [promise](std::string text) { promise->set_value(std::move(text)); });
    return answer.get();
  };
  // Compared as text because two JSON objects compare equal whatever the order of their fields. A
  // notice without an id carries an explicit null.
  EXPECT_EQ(
      take(),
      R"({"ok":true,"value":{"note":false,"notices":[{"text":"已收录","id":7,"failure":false},)"
      R"({"text":"读取剪贴板失败","id":null,"failure":true}]}})");
  // The first take emptied the queue; the answer keeps its shape with an empty list.
  EXPECT_EQ(take(), R"({"ok":true,"value":{"note":false,"notices":[]}})");
}

TEST(OrbNotices, WithoutTheOrbWindow) {
  {
    testing::TempDir root;
    OrbApp app(testing::orb_switched_off(root.path()));  // a success goes nowhere but the tray
    ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "inspiration-notice"}}).ok);
    post_orb_notice(app.shell(), {"已收录", 3, false});
    EXPECT_FALSE(app.shell().has_window("orb"));
    EXPECT_EQ(app.count("main", "inspiration-notice"), 0);
  }
  {
    testing::TempDir root;  // a failure in tray-only mode brings the orb up in notice mode
    OrbApp app(testing::with_saved_prefs(root.path(), [](prefs::Prefs& p) {
      p.inspiration.show_orb = false;
      p.inspiration.tray_only = true;
    }));
    ASSERT_TRUE(testing::settings_applied(app));
    // Checked only after the settings are applied, so that the window found below must come from
    // the notice.
    ASSERT_FALSE(app.shell().has_window("orb"));
    post_orb_notice(app.shell(), {"截图失败", std::nullopt, true});
    ASSERT_TRUE(app.shell().has_window("orb"));
    EXPECT_TRUE(app.desk().shown("orb"));
    EXPECT_EQ(app.mode(), OrbMode::Notice);
    EXPECT_TRUE(app.desk().geometry("orb")->panel);
    // Showing the orb does not use up the notice: it stays queued until the page asks for it.
    EXPECT_EQ(app.call("orb", "orb_take").value["notices"].size(), 1u);
  }
  {
    testing::TempDir root;  // a failure while the orb is off goes to the main window
    // Here the whole module is off, not just the orb, so the failure must not create an orb
    // window.
    OrbApp app(testing::with_saved_prefs(
        root.path(), [](prefs::Prefs& p) { p.modules["inspiration"] = false; }));
    ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "inspiration-notice"}}).ok);
    post_orb_notice(app.shell(), {"截图失败", std::nullopt, true});
    EXPECT_TRUE(app.wait_event("main", "inspiration-notice"));
    EXPECT_FALSE(app.shell().has_window("orb"));
  }
}

TEST(OrbLayout, ModesGeometryAndTheReceipt) {
  {
    testing::TempDir root;
    OrbApp app(testing::orb_switched_off(root.path()));
    // Without a window the layout and position commands still succeed: they answer "free" and
    // create nothing.
    EXPECT_EQ(app.call("orb", "orb_layout", {{"mode", "menu"}}).value, "free");  // no window
    EXPECT_EQ(app.call("orb", "orb_position").value, "free");
    EXPECT_FALSE(app.shell().has_window("orb"));
  }
  OrbApp app;
  app.open_orb();
  EXPECT_EQ(app.call("orb", "orb_position").value, "right");

  // The refusal lists the accepted modes, so a mode added to the command changes this text too.
  auto bad = app.call("orb", "orb_layout", {{"mode", "wide"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.value.get<std::string>().find("`compact`, `hover`, `menu`, `recent`, `batch`, "
                                              "`note`, `notice`"),
            std::string::npos);

  EXPECT_EQ(app.call("orb", "orb_layout", {{"mode", "compact"}}).value, "right");
  EXPECT_EQ(app.desk().geometry("orb")->ball, (PixelBox{0, 0, 56, 56}));  // hover until settled
  app.call("orb", "orb_layout", {{"mode", "compact"}, {"settled", true}});
  // The settled ball of 44 px touches the right side of the 56 px window, 12 + 44 = 56, and is
  // centred in its height, 6 + 44 + 6 = 56.
  EXPECT_EQ(app.desk().geometry("orb")->ball, (PixelBox{12, 6, 44, 44}));

  app.call("orb", "orb_layout", {{"mode", "notice"}, {"height", 120.5}});
  EXPECT_TRUE(app.wait_event("main", "orb-receipt-shown"));
  EXPECT_TRUE(app.wait_event("orb", "orb-placement"));
  // A fractional height ends up as whole pixels, 120.5 as 121.
  EXPECT_EQ(app.desk().geometry("orb")->panel->height, 121);
  app.call("orb", "orb_layout", {{"mode", "notice"}});
  EXPECT_EQ(app.count("main", "orb-receipt-shown"), 1);  // without a height: none

  // A placement that fails keeps the recorded mode.
  app.desk().fail_next_geometry(platform::GeometryFault::PanelShape);
  // The fault hits the next geometry only. The mode must still be the notice set before it, since
  // the window was never changed to a menu.
  auto failed = app.call("orb", "orb_layout", {{"mode", "menu"}, {"height", 300}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "无法创建灵感面板形状。");
  EXPECT_EQ(app.mode(), OrbMode::Notice);
}

TEST(OrbLayout, PanelTakesTheFocusAndGivesItBack) {
  OrbApp app;
  app.open_orb();
  auto& desk = app.desk();
  // The desktop knows windows by native handles; the numbers from 1001 on stand for windows of
  // other programs.
  const auto orb = *desk.native_window("orb");
  const auto main = *desk.native_window("main");

  desk.put_in_front(1001);  // another program
  app.call("orb", "orb_layout", {{"mode", "note"}});
  EXPECT_EQ(desk.foreground(), orb);
  EXPECT_EQ(app.rt().previous_foreground.load(), 1001u);
  // The orb itself is in front now. Remembering the front window again would replace 1001 with the
  // orb, and closing the panel could not give the focus back.
  app.call("orb", "orb_layout", {{"mode", "note"}, {"height", 200}});  // a resize: nothing
  EXPECT_EQ(app.rt().previous_foreground.load(), 1001u);
  app.call("orb", "orb_layout", {{"mode", "compact"}});
  EXPECT_EQ(desk.foreground(), 1001u);
  EXPECT_EQ(app.rt().previous_foreground.load(), 0u);
  // The event is for the main page only, and here the focus went to another program.
  EXPECT_EQ(app.count("main", "orb-return-focus"), 0);

  // The main window gets it back with its event, when it really comes to the front.
  desk.put_in_front(main);
  app.call("orb", "orb_layout", {{"mode", "menu"}});
  // A notice gives the focus back as compact does, although it still shows a panel.
  app.call("orb", "orb_layout", {{"mode", "notice"}});
  EXPECT_EQ(desk.foreground(), main);
  EXPECT_TRUE(app.wait_event("main", "orb-return-focus"));

  // Not when the orb is no longer in front, nor for a hidden window.
  desk.put_in_front(1002);
  app.call("orb", "orb_layout", {{"mode", "recent"}});
  // The user has moved on to another window while the panel was open; bringing 1002 back would
  // take the focus from it.
  desk.put_in_front(1003);
  app.call("orb", "orb_layout", {{"mode", "compact"}});
  EXPECT_EQ(desk.foreground(), 1003u);
  // The second argument makes the window hidden. It cannot get the focus back, so the orb stays in
  // front.
  desk.put_in_front(1004, false);
  app.call("orb", "orb_layout", {{"mode", "menu"}});
  app.call("orb", "orb_layout", {{"mode", "compact"}});
  EXPECT_EQ(desk.foreground(), orb);
}

TEST(OrbLayout, AClickOnTheOrbRemembersTheWindowInFront) {
  OrbApp app;
  app.open_orb();
  app.desk().put_in_front(1005);
  app.desk().click("orb");
  EXPECT_EQ(app.rt().previous_foreground.load(), 1005u);
  // Cleared by hand, so that the next click would show if it stored anything, the orb's own handle
  // included.
  app.rt().previous_foreground = 0;
  app.desk().click("orb");  // already in front: nothing changes
  EXPECT_EQ(app.rt().previous_foreground.load(), 0u);
  app.rt().previous_foreground = 1005;
  app.shell().destroy_window("orb");
  // The value is cleared some time after the window is destroyed, so the case polls for up to 500
  // * 5 ms = 2.5 s.
  for (int i = 0; i < 500 && app.rt().previous_foreground.load() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(app.rt().previous_foreground.load(), 0u);
}

TEST(OrbLayout, CompactRemovesTheOrbWhenItIsSwitchedOff) {
  OrbApp app;
  app.open_orb();
  auto p = app.prefs();
  p.inspiration.show_orb = false;
  // Written straight to the file, past the settings command, so nothing removes the orb until a
  // layout call reads the setting.
  app.save(p);
  app.call("orb", "orb_ready");
  // Hover leaves the orb alone even when it is switched off; only the return to compact removes
  // it.
  EXPECT_EQ(app.call("orb", "orb_layout", {{"mode", "hover"}}).value, "right");
  EXPECT_TRUE(app.shell().has_window("orb"));
  // The answer is already "free" while the window may still be there, hence the polling below.
  EXPECT_EQ(app.call("orb", "orb_layout", {{"mode", "compact"}}).value, "free");
  for (int i = 0; i < 500 && app.shell().has_window("orb"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(app.shell().has_window("orb"));
  EXPECT_FALSE(app.rt().orb_ready.load());
}

TEST(OrbDrag, MovesDocksAndRemembersPerMonitor) {
  OrbApp app;
  app.desk().set_monitors(
      {monitor("A", {0, 0, 1920, 1080}, true), monitor("B", {1920, 0, 3200, 1024})});
  app.open_orb();
  // A null offset is left out of the arguments, so the null among the bad offsets below tests a
  // start without any offset.
  auto drag = [&](const char* phase, nlohmann::json offset = nullptr) {
    nlohmann::json args{{"phase", phase}};
    if (!offset.is_null()) args["offset"] = offset;
    return app.call("orb", "orb_drag", args);
  };
  // Without a start nothing moves and nothing is saved.
  const auto before = app.window();
  EXPECT_EQ(drag("move").value, "free");
  EXPECT_EQ(drag("end").value, "free");
  EXPECT_EQ(app.window(), before);
  EXPECT_FALSE(app.prefs().inspiration.last_monitor);

  // A missing offset and a negative one are refused with the same text, and neither may leave a
  // drag half started.
  for (nlohmann::json bad : {nlohmann::json(nullptr), nlohmann::json{-1, 0}}) {
    auto refused = drag("start", bad);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "无法定位灵感球的拖动起点。");
    EXPECT_FALSE(app.rt().state.drag_offset);
  }
  EXPECT_FALSE(drag("start", {1, 2, 3}).ok);
  EXPECT_FALSE(app.call("orb", "orb_drag", {{"phase", "fling"}}).ok);

  // The offset is the grabbed point within the window. The start stores it and does not move the
  // window.
  EXPECT_EQ(drag("start", {12.5, 20}).value, "free");
  EXPECT_EQ(app.window(), before);
  app.desk().set_cursor(500, 300);
  EXPECT_EQ(drag("move").value, "free");
  // Cursor minus offset: 500 - 12.5 = 487.5 becomes 488, and 300 - 20 = 280.
  EXPECT_EQ(app.window(), (PixelBox{488, 280, 56, 56}));
  EXPECT_EQ(app.mode(), OrbMode::Hover);
  app.desk().set_cursor(3190, 500);  // ends on B, near its right end
  EXPECT_EQ(drag("end").value, "right");
  EXPECT_EQ(app.mode(), OrbMode::Compact);
  // The cursor alone would put the left side at about 3178 and the right side past the end of B at
  // 3200. The window docks there instead, 3200 - 56 = 3144, and keeps its row, 500 - 20 = 480.
  EXPECT_EQ(app.window(), (PixelBox{3144, 480, 56, 56}));
  auto saved = app.prefs().inspiration;
  EXPECT_EQ(saved.last_monitor, "B");
  EXPECT_EQ(saved.positions.at("B"), (prefs::OrbPosition{3144, 480, "right"}));

  // Back on A: its own entry, B's stays.
  drag("start", {0, 0});
  app.desk().set_cursor(700, 100);
  // The end reads the cursor itself, so a drag without any move still lands at (700, 100). That is
  // far from every edge, so it stays free.
  EXPECT_EQ(drag("end").value, "free");
  saved = app.prefs().inspiration;
  EXPECT_EQ(saved.last_monitor, "A");
  EXPECT_EQ(saved.positions.at("A"), (prefs::OrbPosition{700, 100, "free"}));
  EXPECT_EQ(saved.positions.size(), 2u);
  // The end clears the offset; a later move without a start must do nothing again.
  EXPECT_FALSE(app.rt().state.drag_offset);
}

TEST(OrbAvoidLine, MovesAShownReceiptOffTheCaretLine) {
  OrbApp app;
  app.open_orb();
  // The box covers x 1000 to 1900 and y 100 to 900, which takes in the orb window at (1864, 432).
  app.desk().set_box("main", {1000, 100, 900, 800});  // under the orb
  EXPECT_EQ(app.call("orb", "orb_avoid_line", {{"line", {0, 10}}}).value, "灵感球不能调用此命令。");
  // No receipt shown yet (the menu is open): nothing moves.
  app.call("orb", "orb_layout", {{"mode", "menu"}});
  // Counting the geometry calls also catches a call that sets the same geometry again, which the
  // position would not show.
  const int calls = app.desk().geometry_calls();
  EXPECT_EQ(app.call("main", "orb_avoid_line", {{"line", {280, 300}}}).value, nullptr);
  EXPECT_EQ(app.desk().geometry_calls(), calls);

  // The receipt beside the ball, rows 424..520 of the screen.
  app.call("orb", "orb_layout", {{"mode", "notice"}, {"height", 96}});
  auto panel_top = [&] { return app.window().y + app.desk().geometry("orb")->panel->y; };
  // The ball's middle is at 432 + 28 = 460, and half of the 96 px panel above it gives 412.
  EXPECT_EQ(panel_top(), 412);
  // The line at rows 400..420 of the screen: the panel goes below it, 8 clear.
  EXPECT_EQ(app.call("main", "orb_avoid_line", {{"line", {300, 320}}}).value, nullptr);
  // Rows are relative to the main window, whose top is at 100: 300 to 320 become 400 to 420, and
  // 420 + 8 = 428.
  EXPECT_EQ(panel_top(), 428);
  // Negative rows count as 0; the line at the window's top leaves the panel.
  EXPECT_EQ(app.call("main", "orb_avoid_line", {{"line", {-50, -10}}}).value, nullptr);
  // The place is worked out from the ball each time, not from where the last line pushed the
  // panel, so it returns to 412.
  EXPECT_EQ(panel_top(), 412);
  EXPECT_FALSE(app.call("main", "orb_avoid_line", {{"line", {1, 2, 3}}}).ok);
  EXPECT_FALSE(app.call("main", "orb_avoid_line", {{"line", {1.5, 2}}}).ok);

  // The main window away from the orb: nothing moves.
  app.desk().set_box("main", {0, 0, 800, 800});
  app.call("main", "orb_avoid_line", {{"line", {300, 320}}});
  const int after = app.desk().geometry_calls();
  // The box now ends at x 800, far left of the orb. Only this repeated call is counted, and it
  // must not touch the geometry at all.
  EXPECT_EQ(app.call("main", "orb_avoid_line", {{"line", {300, 320}}}).value, nullptr);
  EXPECT_EQ(app.desk().geometry_calls(), after);
}

TEST(OrbRoutes, MonitorsPointerAndTheOrbAsTheHostSetsAndShowsThem) {
  testing::TempDir root;
  OrbApp app(testing::orb_switched_off(root.path()));
  auto route = [&](bool post, const char* path, std::string body) {
    // Filled by the callback through a reference and returned at once, so the route has to answer
    // before serve_orb_route returns.
    std::pair<unsigned, std::string> answer;
    EXPECT_TRUE(platform::headless::serve_orb_route(app.shell(), post, path, body,
                                                    [&](unsigned status, std::string text) {
                                                      answer = {status, std::move(text)};
                                                    }));
    return answer;
  };
  EXPECT_EQ(route(false, "/ipc/test/orb", "").second, R"({"visible":false,"bounds":null})");
  auto set = route(true, "/ipc/test/monitors",
                   R"([{"key":"DP-1","bounds":[0,0,2560,1440],"work":[0,0,2560,1400],"scale":2},)"
                   R"({"key":"","bounds":[2560,0,3840,1024]}])");
  EXPECT_EQ(set.first, 200u) << set.second;
  auto monitors = app.desk().monitors().value();
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[0].work, (platform::ScreenRect{0, 0, 2560, 1400}));
  EXPECT_DOUBLE_EQ(monitors[0].scale, 2);
  // The body names no primary monitor; the first one in the list becomes it.
  EXPECT_TRUE(monitors[0].primary);
  EXPECT_EQ(monitors[1].work, monitors[1].bounds);  // no work area given: the bounds
  // The same path takes an array of monitors or an object with the cursor; the cursor alone leaves
  // the monitors as they are.
  EXPECT_EQ(route(true, "/ipc/test/monitors", R"({"cursor":[10.5,20]})").first, 200u);
  EXPECT_EQ(app.desk().cursor().value(), (std::pair<double, double>{10.5, 20}));
  for (const char* bad : {R"([{"key":"x","bounds":[0,0,1]}])", R"({"cursor":[1]})", "7"})
    EXPECT_EQ(route(true, "/ipc/test/monitors", bad).first, 400u) << bad;

  app.open_orb();
  ASSERT_TRUE(show_orb_window(app.shell()));
  // At scale 2 the orb measures 112 px: 2560 - 112 = 2448 on the left, and 1400 * 2 / 5 = 560 at
  // the top of the work area. The refused bodies above have therefore not changed the monitors.
  EXPECT_EQ(route(false, "/ipc/test/orb", "").second,
            R"({"visible":true,"bounds":[2448,560,2560,672]})");
}

TEST(OrbPositionSave, AnUnreadableSettingsFileGivesTheDefaultsPlusThePosition) {
  OrbApp app;
  const auto file = app.shell().folders().config / "prefs.json";
  std::filesystem::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so the broken text is on disk before
  // the save reads it.
  std::ofstream(file) << "{ not json";
  auto saved = save_orb_position(app.shell(), "A", {5, 6, "left"});
  ASSERT_TRUE(saved) << saved.error().text();
  auto read = app.prefs();
  EXPECT_EQ(read.inspiration.last_monitor, "A");
  EXPECT_EQ(read.inspiration.positions.at("A"), (prefs::OrbPosition{5, 6, "left"}));
  // The unreadable file does not fail the save: it is replaced by default settings that hold the
  // new position.
  EXPECT_EQ(read.theme, prefs::Prefs{}.theme);
}

TEST(OrbPositionSave, FailsWithTheSettingsTextWithoutAFolder) {
  testing::NoConfigShell shell;
  // The state is registered by hand, as this shell does not come from RunningApp.
  shell.manage(std::make_shared<session::AppState>());
  auto saved = save_orb_position(shell, "A", {1, 2, "free"});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text(), "读写文件时出错：找不到存放设置的文件夹");
  // Turning the settings error into an orb error keeps its text, so the page shows the same words.
  EXPECT_EQ(orb_error_text(OrbError::from_app(saved.error())),
            "读写文件时出错：找不到存放设置的文件夹");
}

}  // namespace layout_commands_cases
}  // namespace quillstead::orb
