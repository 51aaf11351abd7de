// The shell's built-in commands as a page reaches them: per-window grants,
// event subscription and delivery, dialogs answered from the test queue.
#include <gtest/gtest.h>

#include "support/running_app.h"

namespace quillstead::platform {
namespace {

using testing::RunningApp;

// The expected refusals differ by window as well as by command: plugin:dialog|open fails on orb
// and succeeds on main, while a label without grants, other, is refused even plugin:event|listen.
TEST(Builtins, EachWindowGetsOnlyItsGrants) {
  RunningApp app;
  struct Case {
    const char* window;
    const char* cmd;
    bool ok;
  };
  const Case cases[] = {
      {"orb", "plugin:event|listen", true},
      {"orb", "plugin:dialog|open", false},
      {"orb", "plugin:window|destroy", false},
      {"orb", "plugin:event|emit", false},
      {"main", "plugin:dialog|open", true},
      {"main", "plugin:autostart|enable", false},
      {"main", "plugin:global-shortcut|register", false},
      {"other", "plugin:event|listen", false},
  };
  // The same args go with each case. plugin:dialog|open on main still succeeds, though nothing is
  // queued for it, because a cancelled dialog is an answer and not a failure.
  for (auto& c : cases) {
    auto a = app.call(c.window, c.cmd, {{"event", "x"}});
    EXPECT_EQ(a.ok, c.ok) << c.window << " " << c.cmd << " " << a.value;
    if (!c.ok) {
      EXPECT_EQ(a.value, std::string(c.cmd) + " not allowed on window " + c.window);
    }
  }
}

TEST(Builtins, EventsReachOnlyListeningWindows) {
  RunningApp app;
  // The answer's value is the id of this subscription; the unlisten below hands it back as
  // eventId.
  auto id = app.call("main", "plugin:event|listen", {{"event", "demo"}});
  ASSERT_TRUE(id.ok);
  ASSERT_TRUE(app.call("orb", "plugin:event|listen", {{"event", "other"}}).ok);
  ASSERT_TRUE(
      app.call("main", "plugin:event|emit", {{"event", "demo"}, {"payload", {{"a", 1}}}}).ok);
  ASSERT_TRUE(app.wait_event("main", "demo"));
  for (auto& e : app.events()) {
    EXPECT_NE(e.label, "orb");
    if (e.event == "demo") {
      EXPECT_EQ(e.payload, (nlohmann::json{{"a", 1}}));
    }
  }
  // After unlisten nothing more arrives.
  ASSERT_TRUE(
      app.call("main", "plugin:event|unlisten", {{"event", "demo"}, {"eventId", id.value}}).ok);
  ASSERT_TRUE(app.call("main", "plugin:event|emit", {{"event", "demo"}, {"payload", 2}}).ok);
  // Serves as a marker: once orb has seen this later event, a demo still delivered from the emit
  // before it would have been recorded too. Counting without the wait could finish too early and
  // miss it.
  ASSERT_TRUE(app.call("main", "plugin:event|emit_to",
                       {{"target", "orb"}, {"event", "other"}, {"payload", 3}})
                  .ok);
  ASSERT_TRUE(app.wait_event("orb", "other"));
  int demos = 0;
  // The comparison adds 0 or 1. The record still holds the first demo, so 1 means that the payload
  // 2 was not delivered.
  for (auto& e : app.events()) demos += e.event == "demo";
  EXPECT_EQ(demos, 1);
  EXPECT_EQ(app.call("main", "plugin:event|listen", {}).value,
            "command plugin:event|listen missing required key event");
}

TEST(Builtins, DialogsAnswerFromTheQueueThenAsCancelled) {
  RunningApp app;
  // Each dialog takes one answer from the front: a path, a list, a button's text, and a null that
  // stands for cancelling.
  app.shell().queue_dialog_answers(
      {"/tmp/书.dirad", nlohmann::json::array({"/a", "/b"}), "打开作品", nullptr});
  EXPECT_EQ(app.call("main", "plugin:dialog|open", {{"options", {{"multiple", false}}}}).value,
            "/tmp/书.dirad");
  EXPECT_EQ(app.call("main", "plugin:dialog|open", {{"options", {{"multiple", true}}}}).value,
            nlohmann::json::array({"/a", "/b"}));
  auto msg = app.call("main", "plugin:dialog|message",
                      {{"message", "要打开整部作品吗？"}, {"buttons", {"打开作品", "取消"}}});
  EXPECT_TRUE(msg.ok);
  EXPECT_EQ(msg.value, "打开作品");
  EXPECT_EQ(app.call("main", "plugin:dialog|save", {}).value, nullptr);
  EXPECT_EQ(app.call("main", "plugin:dialog|save", {}).value, nullptr);  // empty queue
}

TEST(Builtins, AppIdentityQueries) {
  RunningApp app;
  EXPECT_EQ(app.call("main", "plugin:app|name").value, "砚川");
  EXPECT_EQ(app.call("main", "plugin:app|version").value, "0.2.0");
  EXPECT_EQ(app.call("main", "plugin:app|identifier").value, "com.quillstead.desktop");
  // The grant check lets this command through, or the text would be "not allowed on window main";
  // the failure comes from the later step that finds no implementation.
  auto granted_not_built = app.call("main", "plugin:menu|new");
  EXPECT_FALSE(granted_not_built.ok);
  EXPECT_EQ(granted_not_built.value, "plugin:menu|new is not available in this build");
}

}  // namespace
}  // namespace quillstead::platform
