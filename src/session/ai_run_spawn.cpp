// placeholder until the run driver lands
#include <memory>
#include <thread>
#include <utility>

#include "ai/run/driver.h"
#include "session/app_state.h"

namespace quillstead::ai::run {

// Ends the run at once with nothing done, as a run ends: the summary goes to
// the registry and the page hears of it.
void spawn_ai_run(RunTask task) {
  if (!task.shell) return;
  auto hold = task.shell->hold_task();
  if (!hold) return;
  std::thread([hold = std::move(hold), task = std::move(task)]() mutable {
    {
      RunTask run = std::move(task);
      if (auto state = run.shell->try_state<session::AppState>()) {
        LastRunSummary summary;
        summary.run_id = run.run_id;
        finish_ai_run(state->running_job, std::move(summary));
      }
      emit_ai_progress(run.emitter);
    }
    hold.release();
  }).detach();
}

}  // namespace quillstead::ai::run
