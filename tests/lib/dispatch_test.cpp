/*
 * Follows a command name from a window to its handler: the table that registers and finds names,
 * the list of names the orb window may call, and the guard that applies both to a call. The table
 * tests look names up directly, in tables of their own and in the application's, while the
 * dispatch tests send calls through a shell and compare the success flag and the JSON answer. The
 * last test runs the shell's loop on a second thread and uses g_release to hold one handler open
 * while another call is answered.
 */
#include "lib/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/command_table.h"
#include "support/running_app.h"

namespace quillstead::lib {
namespace {

using testing::RunningApp;

// Only gives a name something to point at: the table tests look the name up and do not run the
// handler, so the 7 is compared nowhere.
CommandResult answer_seven(CommandContext&) { return 7; }
CommandResult answer_args(CommandContext& ctx) { return ctx.args; }

// Lookup must miss on a changed case, on one byte less and on one byte more, as the three variants
// of open_book show. The names of 7 and 32 bytes lie one step outside the length limits, and
// looking them up has to give null like any unknown name.
TEST(CommandTable, MatchesByExactBytesWithinTheLengthLimits) {
  CommandTable t;
  t.add("open_book", &answer_seven);
  t.add("abcdefgh", &answer_seven);                         // 8: shortest allowed
  t.add("abcdefghijklmnopqrstuvwxyz_1234", &answer_seven);  // 31: longest allowed
  EXPECT_EQ(t.size(), 3u);
  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {
      {"open_book", true},
      {"Open_book", false},
      {"open_boo", false},
      {"open_bookx", false},
      {"abcdefgh", true},
      {"abcdefg", false},  // 7
      {"abcdefghijklmnopqrstuvwxyz_1234", true},
      {"abcdefghijklmnopqrstuvwxyz_12345", false},  // 32
      {"", false},
  };
  for (auto& c : cases) EXPECT_EQ(t.find(c.name) != nullptr, c.found) << c.name;
}

// EXPECT_DEATH runs its block in a child process, so each table is built inside the block and the
// test carries on after the abort. The three refusals share one message, so each block breaks a
// single rule: "short" has 5 bytes where 8 are needed, the next name has capitals, and the last is
// a good name added twice.
TEST(CommandTable, RefusesBadRegistrations) {
  EXPECT_DEATH(
      {
        CommandTable t;
        t.add("short", &answer_seven);
      },
      "bad command registration");
  EXPECT_DEATH(
      {
        CommandTable t;
        t.add("Has_Capital", &answer_seven);
      },
      "bad command registration");
  EXPECT_DEATH(
      {
        CommandTable t;
        t.add("open_book", &answer_seven);
        t.add("open_book", &answer_seven);
      },
      "bad command registration");
}

TEST(OrbAllowList, HoldsExactlyTheOrbsNineteen) {
  const char* allowed[] = {"orb_hint",
                           "orb_drag",
                           "orb_take",
                           "orb_ready",
                           "orb_action",
                           "orb_layout",
                           "orb_status",
                           "orb_position",
                           "orb_spark_area",
                           "orb_spark_frame",
                           "orb_finish_quit",
                           "inspiration_draft",
                           "inspiration_catalog",
                           "inspiration_add_text",
                           "inspiration_add_bytes",
                           "inspiration_summaries",
                           "inspiration_save_draft",
                           "inspiration_stage_image",
                           "inspiration_commit_draft"};
  for (auto name : allowed) EXPECT_TRUE(orb_may_call(name)) << name;
  // An orb_ prefix is not enough to be allowed, and neither is being a registered command such as
  // open_book. The match is exact as well: capitals or one trailing space lose the permission.
  for (auto name :
       {"orb_avoid_line", "orb_main_request", "orb_pending_close", "orb_record_shortcut",
        "close_main_window", "open_book", "inspiration_list", "ORB_READY", "orb_ready "})
    EXPECT_FALSE(orb_may_call(name)) << name;
}

TEST(CommandTable, SystemTableHoldsTheRegisteredCommands) {
  // Being registered and being open to the orb are separate matters: orb_pending_close is in this
  // table, yet orb_may_call refuses it.
  const CommandTable& t = app::command_table();
  for (auto name : {"orb_pending_close", "close_main_window", "orb_finish_quit",
                    "inspiration_draft", "inspiration_save_draft", "inspiration_stage_image",
                    "inspiration_commit_draft", "inspiration_mark_used", "inspiration_unmark",
                    "inspiration_catalog", "inspiration_location", "inspiration_summaries"})
    EXPECT_NE(t.find(name), nullptr) << name;
  EXPECT_NE(t.find("open_book"), nullptr);
  EXPECT_NE(t.find("save_chapter"), nullptr);
  EXPECT_EQ(t.find("save_chapters"), nullptr);  // unregistered: answered as not found
}

TEST(Dispatch, WindowGuardAndNameMatchThroughTheShell) {
  RunningApp app;
  struct Case {
    const char* window;
    const char* cmd;
    nlohmann::json args;
    bool ok;
    nlohmann::json value;
  };
  const std::string refusal(kOrbRefusal);
  // Only the window labelled orb gains from the allow list: the empty label is refused
  // orb_finish_quit although the list holds it. Calls from main get past the guard, so they show
  // the later answers: an unknown name, a missing argument and one of the wrong type. All rows
  // share one application and run in this order.
  const Case cases[] = {
      {"main", "orb_pending_close", {}, true, nullptr},
      {"orb", "orb_pending_close", {}, false, refusal},
      {"other", "orb_pending_close", {}, false, refusal},
      {"", "orb_finish_quit", {{"saved", false}}, false, refusal},
      {"orb", "orb_finish_quit", {{"saved", false}}, true, nullptr},
      {"orb", "open_book", {}, false, refusal},
      {"main", "orb_finish_quit", {{"saved", false}}, true, nullptr},
      {"main", "no_such_command", {}, false, "Command no_such_command not found"},
      {"main", "abcdefg", {}, false, "Command abcdefg not found"},
      {"main",
       "abcdefghijklmnopqrstuvwxyz_12345",
       {},
       false,
       "Command abcdefghijklmnopqrstuvwxyz_12345 not found"},
      {"main", "Orb_pending_close", {}, false, "Command Orb_pending_close not found"},
      {"main", "orb_finish_quit", {}, false, "command orb_finish_quit missing required key saved"},
      {"main",
       "orb_finish_quit",
       {{"saved", "yes"}},
       false,
       "invalid args `saved` for command `orb_finish_quit`: invalid type: string \"yes\", expected "
       "a boolean"},
  };
  for (auto& c : cases) {
    // A row that gives {} for args holds a null value, not an empty object, so it is turned into
    // an object here. The orb_finish_quit row without arguments then reports the missing key.
    auto a = app.call(c.window, c.cmd, c.args.is_null() ? nlohmann::json::object() : c.args);
    EXPECT_EQ(a.ok, c.ok) << c.window << " " << c.cmd << " " << a.value;
    EXPECT_EQ(a.value, c.value) << c.window << " " << c.cmd;
  }
}

// A slow command must not hold up the thread that delivers calls.
std::atomic<bool> g_release{false};
// Returns only once g_release is set, so the test has to set it before it can wait for this
// answer.
CommandResult slow(CommandContext&) {
  while (!g_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return "slow";
}

TEST(Dispatch, NeverBlocksTheDeliveringThread) {
  CommandTable t;
  t.add("slow_command", &slow);
  t.add("fast_command", &answer_args);
  testing::TempDir dir;
  testing::point_folders_at(dir.path());
  platform::headless::Options options;
  options.single_instance = false;
  platform::headless::HeadlessShell shell({{"quillstead"}, "/"}, options);
  // The guard is given this test's table, not the application's. The handler keeps references to
  // the table and the shell, and the table is declared before the shell, so it is destroyed after
  // it.
  shell.set_command_handler(
      [&](platform::InvokeCall& call) { return command_window_guard(t, shell, call); });
  platform::AppContext ctx;
  platform::WindowEntry main;
  main.label = "main";
  ctx.windows.push_back(main);
  ASSERT_TRUE(shell.build(ctx));
  // run() holds its thread until exit() is called, so it gets one of its own while the test thread
  // sends the calls.
  std::thread loop([&] { shell.run([](platform::Shell&, platform::RunEvent&) {}); });

  std::promise<std::string> first;
  std::promise<nlohmann::json> second;
  // Set again before the slow call goes out: a repeated run in the same process would otherwise
  // find it true from last time, and the slow command would finish at once.
  g_release = false;
  shell.invoke("main", "slow_command", {},
               [&](bool, nlohmann::json v) { first.set_value(v.get<std::string>()); });
  shell.invoke("main", "fast_command", {{"x", 1}}, [&](bool ok, nlohmann::json v) {
    EXPECT_TRUE(ok);
    second.set_value(v);
  });
  auto fast = second.get_future();
  // Five seconds is a bound for failure, not an expected time. Were slow_command run on the
  // delivering thread, this answer could not arrive, since g_release is still false.
  ASSERT_EQ(fast.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(fast.get(), (nlohmann::json{{"x", 1}}));
  auto slow_answer = first.get_future();
  // A wait of zero only looks: the slow answer must still be pending after the fast one has come,
  // which shows that the two calls overlapped.
  EXPECT_EQ(slow_answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  g_release = true;
  EXPECT_EQ(slow_answer.get(), "slow");
  // The slow answer has been received by now, so the loop is stopped with no call left open, and
  // join waits for run() to return.
  shell.exit(0);
  loop.join();
}

}  // namespace
}  // namespace quillstead::lib
