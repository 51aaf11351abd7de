// A shell lets its state go only after the command tasks that use it have
// ended, also when such a task waits for the loop that has already stopped;
// once it is stopping it starts no new task.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "lib/dispatch.h"
#include "support/running_app.h"

namespace quillstead::platform::headless {
namespace {

using namespace std::chrono_literals;

// Kept in the shell as managed state. The count is atomic because a command task raises it on
// another thread than the test's.
struct Probe {
  std::atomic<int> uses{0};
};

// The commands are plain functions with no captures, so they share their signals with the test
// through these globals. SetUp resets all four, since they outlive a single test.
std::atomic<bool> g_gate{false};
std::atomic<int> g_started{0};
std::atomic<int> g_finished{0};
std::atomic<bool> g_loop_served{false};

void wait_at_gate() {
  // Counted before the wait, so that a test can tell that the task is already running and then end
  // the loop under it.
  ++g_started;
  while (!g_gate.load()) std::this_thread::sleep_for(1ms);
}

// Uses the shell's state, windows and loop after the loop has ended.
lib::CommandResult outlive_the_loop(lib::CommandContext& ctx) {
  wait_at_gate();
  ++ctx.shell.state<Probe>().uses;
  bool had_main = ctx.shell.has_window("main");
  ctx.shell.destroy_window("main");
  // Raised last, so a task counts as finished only after its final use of the shell.
  ++g_finished;
  return had_main;
}

// Waits for something it posted to the loop.
lib::CommandResult wait_for_the_loop(lib::CommandContext& ctx) {
  wait_at_gate();
  // Shared with the posted function, which may run after this command has given up waiting and
  // returned.
  auto ran = std::make_shared<std::promise<void>>();
  auto served = ran->get_future();
  ctx.shell.post_main([ran] { ran->set_value(); });
  // The wait is bounded: if the loop's work is not run within two seconds the flag stays false and
  // the test fails instead of hanging.
  g_loop_served = served.wait_for(2s) == std::future_status::ready;
  ++g_finished;
  return nullptr;
}

lib::CommandResult answer_now(lib::CommandContext&) { return 1; }

struct Answered {
  std::promise<testing::Answer> promise;
  // Initialised from promise, which therefore has to be declared first.
  std::future<testing::Answer> future = promise.get_future();
};

class ShellTeardown : public ::testing::Test {
 protected:
  void SetUp() override {
    g_gate = false;
    g_started = 0;
    g_finished = 0;
    g_loop_served = false;
    table_.add("outlive_the_loop", &outlive_the_loop);
    table_.add("wait_for_the_loop", &wait_for_the_loop);
    table_.add("answer_now", &answer_now);
    testing::point_folders_at(dir_.path());
    Options options;
    options.single_instance = false;
    shell_ = std::make_unique<HeadlessShell>(Launch{{"quillstead"}, "/"}, options);
    shell_->manage(std::make_shared<Probe>());
    shell_->set_command_handler(
        [this](InvokeCall& call) { return lib::command_window_guard(table_, *shell_, call); });
    AppContext ctx;
    WindowEntry main;
    main.label = "main";
    ctx.windows.push_back(main);
    ASSERT_TRUE(shell_->build(ctx));
    ASSERT_TRUE(shell_->create_window(main));
    loop_ = std::thread([this] { shell_->run([](Shell&, RunEvent&) {}); });
  }
  void TearDown() override {
    // Opened before anything else: if a test stops early, its tasks still stand at the gate, and
    // destroying the shell would wait for them forever.
    g_gate = true;
    // After end_loop the thread is no longer joinable, and the loop is not ended a second time.
    if (loop_.joinable()) {
      shell_->exit(0);
      loop_.join();
    }
    shell_.reset();
  }

  std::shared_ptr<Answered> invoke(const std::string& command) {
    auto answered = std::make_shared<Answered>();
    // The callback holds its own share of the promise, so the answer has a place to go even if the
    // test has dropped its copy.
    shell_->invoke("main", command, Json::object(), [answered](bool ok, Json value) {
      answered->promise.set_value({ok, std::move(value)});
    });
    return answered;
  }

  void end_loop() {
    shell_->exit(0);
    loop_.join();
  }

  testing::TempDir dir_;
  lib::CommandTable table_;
  std::unique_ptr<HeadlessShell> shell_;
  std::thread loop_;
};

TEST_F(ShellTeardown, WaitsForItsCommandTasksBeforeLettingItsStateGo) {
  auto outliving = invoke("outlive_the_loop");
  auto waiting = invoke("wait_for_the_loop");
  // Polls for up to about two seconds until both tasks are at the gate.
  for (int i = 0; i < 2000 && g_started < 2; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(g_started, 2);
  end_loop();
  // A share of its own keeps the probe readable after the shell has been destroyed.
  auto probe = shell_->try_state<Probe>();

  // The tasks go on only once the shell is being destroyed.
  std::thread opener([] {
    // The delay gives reset() below time to start waiting before the tasks may go on.
    std::this_thread::sleep_for(100ms);
    g_gate = true;
  });
  // Returns after both tasks have ended, which is why the counters are read without further
  // waiting.
  shell_.reset();
  EXPECT_EQ(g_finished, 2);
  EXPECT_EQ(probe->uses, 1);
  EXPECT_TRUE(g_loop_served);
  opener.join();

  // Their answers, posted while the shell waited, still went out.
  ASSERT_EQ(outliving->future.wait_for(0s), std::future_status::ready);
  auto a = outliving->future.get();
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, true);
  // A zero wait only looks: the answer has to be there by now.
  ASSERT_EQ(waiting->future.wait_for(0s), std::future_status::ready);
  EXPECT_TRUE(waiting->future.get().ok);
}

TEST_F(ShellTeardown, StartsNoTaskOnceStopping) {
  // The same command answers while the loop runs, so the refusal below comes from stopping and not
  // from the table.
  ASSERT_EQ(invoke("answer_now")->future.get().value, 1);
  end_loop();
  shell_->stop();

  class Recorder : public Reply {
   public:
    explicit Recorder(std::shared_ptr<testing::Answer> seen) : seen_(std::move(seen)) {}
    void resolve(OrderedJson value) override { *seen_ = {true, std::move(value)}; }
    void reject(OrderedJson failure) override { *seen_ = {false, std::move(failure)}; }

   private:
    std::shared_ptr<testing::Answer> seen_;
  };
  // Starts as a success, so that a reply that is not given at all fails the check too.
  auto seen = std::make_shared<testing::Answer>(testing::Answer{true, nullptr});
  InvokeCall call{"main", "answer_now", Json::object(), std::make_unique<Recorder>(seen)};
  // True says that the command was taken care of; the refusal itself arrives through the reply.
  EXPECT_TRUE(lib::dispatch_command(table_, *shell_, call));
  // Refused at once, on the calling thread.
  EXPECT_FALSE(seen->ok);
  EXPECT_EQ(seen->value, std::string(lib::kStoppingRefusal));
}

}  // namespace
}  // namespace quillstead::platform::headless
