// Closing the main window and quitting, as the main page and the shell play
// their parts, with the orb not running.
#include <gtest/gtest.h>

#include <fstream>

#include "orb/runtime.h"
#include "orb/window.h"
#include "prefs/prefs.h"
#include "support/running_app.h"

namespace quillstead::orb {
namespace {

using testing::RunningApp;

// The orb switched off in the settings, as these cases want it.
void without_orb(RunningApp& app) {
  auto saved =
      app.call("main", "update_prefs", {{"patch", {{"inspiration", {{"showOrb", false}}}}}});
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  for (int i = 0; i < 400 && app.shell().state<Runtime>().active.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(app.shell().state<Runtime>().active.load());
}

TEST(CloseHandshake, FrameCloseAsksThePageAndEndsTheProcess) {
  RunningApp app;
  without_orb(app);
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "quillstead:close-main"}}).ok);
  EXPECT_EQ(app.call("main", "orb_pending_close").value, nullptr);

  app.shell().request_window_close("main");
  ASSERT_TRUE(app.wait_event("main", "quillstead:close-main"));
  EXPECT_TRUE(app.shell().has_window("main"));  // the close was held for the page
  auto pending = app.call("main", "orb_pending_close");
  EXPECT_TRUE(pending.ok);
  EXPECT_EQ(pending.value, false);                                  // close only
  EXPECT_EQ(app.call("main", "orb_pending_close").value, nullptr);  // taken

  // Without the orb, the last window going ends the loop (the answer may not
  // be written before it does).
  app.shell().invoke("main", "close_main_window", {{"quit", false}}, [](bool, nlohmann::json) {});
  EXPECT_EQ(app.wait_exit(), 0);
}

TEST(CloseHandshake, SecondLaunchWithQuitQuits) {
  RunningApp app;
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "quillstead:close-main"}}).ok);
  app.shell().post_main([&] {
    on_second_launch(app.shell(), {"quillstead", "--orb", "--quit"}, "/");
  });
  ASSERT_TRUE(app.wait_event("main", "quillstead:close-main"));
  EXPECT_EQ(app.call("main", "orb_pending_close").value, true);
  EXPECT_EQ(app.call("main", "orb_pending_close").value, nullptr);  // taken
  // A close button pressed while the page saves does not undo the quit.
  app.shell().post_main([&] { request_main_close(app.shell(), false); });
  EXPECT_EQ(app.call("main", "orb_pending_close").value, false);
  app.shell().invoke("main", "close_main_window", {{"quit", true}}, [](bool, nlohmann::json) {});
  EXPECT_EQ(app.wait_exit(), 0);
}

// Ctrl+Q from either window quits through the main page's close, also
// while the orb would keep the process alive after a plain close.
TEST(CloseHandshake, QuitKeyQuitsThroughTheMainPagesClose) {
  for (const char* from : {"main", "orb"}) {
    RunningApp app;
    app.shell().state<Runtime>().active = true;
    ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "quillstead:close-main"}}).ok);
    if (!app.shell().has_window(from)) {
      platform::WindowEntry window;
      window.label = from;
      window.page = "index.html";
      ASSERT_TRUE(app.shell().create_window(window));
    }
    app.shell().request_window_quit(from);
    ASSERT_TRUE(app.wait_event("main", "quillstead:close-main")) << from;
    EXPECT_TRUE(app.shell().has_window("main"));  // held until the page has saved
    EXPECT_EQ(app.call("main", "orb_pending_close").value, true) << from;
    app.shell().invoke("main", "close_main_window", {{"quit", true}}, [](bool, nlohmann::json) {});
    EXPECT_EQ(app.wait_exit(), 0) << from;
  }
}

TEST(CloseHandshake, SecondLaunchRecreatesAClosedMainWindow) {
  RunningApp app;
  // Keep the process alive without the main window, as the orb does.
  app.shell().state<Runtime>().active = true;
  EXPECT_TRUE(app.call("main", "close_main_window", {{"quit", false}}).ok);
  for (int i = 0; i < 500 && app.shell().has_window("main"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(app.shell().has_window("main"));
  EXPECT_FALSE(app.finished());
  app.shell().post_main([&] { on_second_launch(app.shell(), {"quillstead"}, "/"); });
  for (int i = 0; i < 500 && !app.shell().has_window("main"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(app.shell().has_window("main"));
}

TEST(CloseHandshake, FinishQuitOnlyExitsAStartedQuitThatSaved) {
  RunningApp app;
  EXPECT_TRUE(app.call("orb", "orb_finish_quit", {{"saved", true}}).ok);
  EXPECT_FALSE(app.wait_exit(std::chrono::milliseconds(200)));  // no quit was under way
  app.shell().state<Runtime>().exit_save_pending = true;
  EXPECT_TRUE(app.call("orb", "orb_finish_quit", {{"saved", false}}).ok);
  EXPECT_FALSE(app.wait_exit(std::chrono::milliseconds(200)));  // abandoned
  EXPECT_FALSE(app.shell().state<Runtime>().exit_save_pending);
  app.shell().state<Runtime>().exit_save_pending = true;
  // The process ends; the answer may or may not be written before it does.
  app.shell().invoke("orb", "orb_finish_quit", {{"saved", true}}, [](bool, nlohmann::json) {});
  EXPECT_EQ(app.wait_exit(), 0);
}

// A quit that waits for an orb page that never answers does not block every
// later quit.
TEST(CloseHandshake, AQuitWaitingForAGoneOrbPageCanStartAgain) {
  RunningApp app;
  auto& rt = app.shell().state<Runtime>();
  rt.exit_save_pending = true;
  orb_page_listening(rt);  // the page loaded again
  EXPECT_FALSE(rt.exit_save_pending);
  EXPECT_TRUE(rt.orb_ready);

  platform::WindowEntry orb;
  orb.label = "orb";
  orb.page = "orb.html";
  ASSERT_TRUE(app.call("main", "plugin:app|name").ok);
  app.shell().post_main([&] { (void)app.shell().create_window(orb); });
  for (int i = 0; i < 400 && !app.shell().has_window("orb"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  rt.exit_save_pending = true;
  app.shell().post_main([&] { app.shell().destroy_window("orb"); });
  for (int i = 0; i < 400 && rt.exit_save_pending; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(rt.exit_save_pending);
  EXPECT_FALSE(rt.orb_ready);
}

TEST(CloseHandshake, StartedWithOrbShowsNoMainWindow) {
  RunningApp app({"quillstead", "--orb"});
  EXPECT_TRUE(app.call("main", "orb_pending_close").ok);  // the loop is running
  EXPECT_FALSE(app.shell().has_window("main"));
}

}  // namespace
}  // namespace quillstead::orb

namespace quillstead::orb {
namespace {

TEST(CloseHint, ShownOnceEvenAcrossRestartsWhileTheOrbRuns) {
  testing::TempDir user;  // the same folders for both runs
  for (int run = 0; run < 2; ++run) {
    RunningApp app({"quillstead"}, user.path());
    app.shell().state<Runtime>().active = true;
    // The main page goes with its window; the orb still takes notices.
    ASSERT_TRUE(create_orb_window(app.shell(),
                                  prefs::load_prefs(app.shell().folders().config).inspiration));
    ASSERT_TRUE(app.call("orb", "plugin:event|listen", {{"event", "orb-state"}}).ok);
    ASSERT_TRUE(app.call("main", "close_main_window", {{"quit", false}}).ok);
    auto prefs_file = app.shell().folders().config / "prefs.json";
    for (int i = 0; i < 400 && !std::filesystem::exists(prefs_file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool noticed =
        app.wait_event("orb", "orb-state", std::chrono::milliseconds(run == 0 ? 3000 : 300));
    EXPECT_EQ(noticed, run == 0) << "run " << run;
    EXPECT_EQ(app.call("orb", "orb_take").value["notices"].size(), run == 0 ? 1u : 0u);
    auto saved = nlohmann::json::parse(std::ifstream(prefs_file));
    EXPECT_EQ(saved["inspiration"]["closeHintSeen"], true);
    EXPECT_FALSE(app.finished());  // the orb keeps the process alive
  }
}

}  // namespace
}  // namespace quillstead::orb
