// The organise run's task on a thread of its own. It lives with the session
// because it reaches the book slot and the run registry through the
// application state.
#include <system_error>
#include <thread>
#include <utility>

#include "ai_run/driver.h"
#include "session/app_state.h"

namespace quillstead::ai::run {

namespace {

constexpr std::string_view kNoThreadText = "AI 整理没能开始，请重试";

// The summary a run that never got going leaves behind.
void finish_unstarted(RegistrySlot& registry, const RunTask& task,
                      std::optional<std::string> error) {
  LastRunSummary summary;
  summary.book_path = task.book_path;
  summary.run_id = task.run_id;
  summary.cancelled = !error;
  summary.error = std::move(error);
  task.cancel.raise();
  finish_ai_run(registry, std::move(summary));
  emit_ai_progress(task.emitter);
}

void ai_run_task_entry(RunTask task) {
  auto& state = task.shell->state<session::AppState>();
  (void)run_ai_organise(std::move(task), state.book_slot, state.running_job);
}

}  // namespace

void spawn_ai_run(RunTask task) {
  platform::Shell& shell = *task.shell;
  auto& state = shell.state<session::AppState>();
  // The shell waits for this hold before it lets its state go, so the run
  // may use the book slot, the registry and the shell to its last step.
  auto hold = shell.hold_task();
  if (!hold) {
    finish_unstarted(state.running_job, task, std::nullopt);
    return;
  }
  // Its own thread: the run waits on the model for minutes and must not
  // take a worker from the commands.
  auto body = [](RunTask task, platform::TaskCount::Hold hold) {
    ai_run_task_entry(std::move(task));
    hold.release();
  };
  RunTask kept_for_failure;
  kept_for_failure.book_path = task.book_path;
  kept_for_failure.run_id = task.run_id;
  kept_for_failure.cancel = task.cancel;
  kept_for_failure.emitter = task.emitter;
  try {
    std::thread(body, std::move(task), std::move(hold)).detach();
  } catch (const std::system_error&) {
    finish_unstarted(state.running_job, kept_for_failure, std::string(kNoThreadText));
  }
}

}  // namespace quillstead::ai::run
