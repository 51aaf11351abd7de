/*
 * Gathers what a foreshadow scan needs into one record and runs the scan on a detached thread that
 * owns the record and a hold on the shell. When the hold is refused or the thread cannot be
 * created, finish_unstarted cleans up in the task's place.
 */
#include "session/foreshadow_scan_spawn.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "foreshadow_scan/scan_task.h"
#include "prefs/prefs.h"
#include "session/ai_metering.h"
#include "session/app_state.h"

namespace quillstead::session {

namespace {

constexpr std::string_view kNoThreadText = "伏笔扫描没能开始，请重试";

// A task that never ran leaves the slot as the task itself would.
void finish_unstarted(AppState& state, const ai::foreshadow::ScanTaskInputs& in,
                      std::optional<std::string> error) {
  {
    std::lock_guard lock(state.book_slot.mutex);
    auto* book = state.book_slot.value.get();
    // Both must match: a stop or a later scan may have changed the slot, and this error must not
    // land on their state.
    if (book && book->token == in.book_token && book->scan.job == in.job) {
      book->scan.job.reset();
      book->scan.last_error = std::move(error);
    }
  }
  // Marked even when the slot no longer has this job, since a later scan may be waiting for it as
  // its `previous`.
  in.job->mark_ended();
}

}  // namespace

void spawn_scan_task(platform::Shell& shell, std::string book_path, work::BookToken book_token,
                     std::shared_ptr<work::ScanJob> job, std::shared_ptr<work::ScanJob> previous,
                     ai::foreshadow::PickedChapters run, ai::llm::SharedProvider client) {
  auto& state = shell.state<AppState>();
  ai::foreshadow::ScanTaskInputs in;
  in.book_slot = &state.book_slot;
  in.book_path = std::move(book_path);
  in.book_token = std::move(book_token);
  in.job = std::move(job);
  in.previous = std::move(previous);
  in.run = std::move(run);
  in.client = std::move(client);
  // A callback, so that each call reads the AI switch as saved at that moment.
  in.ai_enabled = [&shell] {
    return prefs::load_prefs(
               ai_access_sources(shell).config_folder.value_or(std::filesystem::path()))
        .ai_enabled;
  };
  // The shell waits for this hold before it lets its state go.
  auto hold = shell.hold_task();
  if (!hold) return finish_unstarted(state, in, std::nullopt);
  // The move into the thread can empty `in` even when the start throws, so the two fields
  // finish_unstarted reads are copied first.
  ai::foreshadow::ScanTaskInputs kept;
  kept.book_token = in.book_token;
  kept.job = in.job;
  auto body = [](ai::foreshadow::ScanTaskInputs in, platform::TaskCount::Hold hold) {
    ai::foreshadow::run_foreshadow_scan(std::move(in));
    // Released only after the run, which reaches the shell's state through book_slot and
    // ai_enabled.
    hold.release();
  };
  try {
    // Its own thread: the scan waits on the model for minutes.
    std::thread(body, std::move(in), std::move(hold)).detach();
  } catch (const std::system_error&) {
    finish_unstarted(state, kept, std::string(kNoThreadText));
  }
}

}  // namespace quillstead::session
