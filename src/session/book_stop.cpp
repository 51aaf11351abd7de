/*
 * Stops the work of the open book and, on a close, drops its record. Stopping raises cancel flags
 * and empties slots under book_slot. A close takes that lock anew for the stop, the backup and the
 * drop, and the closing marks set by the first cover the gaps between them.
 */
#include "session/book_stop.h"

#include "chapters/catalogue.h"
#include "convert/run_control.h"
#include "overview/entity_appearances.h"
#include "platform/memory.h"
#include "session/book_backup.h"
#include "session/book_events.h"

namespace quillstead::session {

void cancel_running_job(ai::run::AiRunRegistry& registry) { ai::run::cancel_current_run(registry); }

void revoke_ai_permits(ai::llm::KeyState& permits) { permits.queue.clear(); }

void stop_book_ai_work(work::OpenBook& book) {
  if (auto task = std::exchange(book.session.task, std::nullopt)) task->cancel.raise();
  book.session.task_id.clear();
  // With the slot emptied, a task that later compares its own job with scan.job, as
  // finish_unstarted does, finds no match and leaves the book's fields alone.
  if (auto scan = std::exchange(book.scan.job, nullptr)) scan->cancel();
  work::cancel_relation_scan(book.relation_scan);
  ai::llm::drop_active_request(book.plan_session);
  ai::llm::drop_active_request(book.world_session);
  ai::llm::drop_active_request(book.continue_session);
}

void stop_book_generation(AppState& state) {
  std::lock_guard lock(state.book_slot.mutex);
  auto& book = state.book_slot.value;
  if (!book) return;
  // The closing marks make the book's commands answer BookChanged until it goes.
  book->session.closing = true;
  book->relation_scan.stopping = true;
  book->script_closing = true;
  stop_book_ai_work(*book);
  if (convert::run_active(*book)) (void)convert::stop_script_run(convert::script_run_slot(*book));
  if (auto run = std::exchange(book->storyboard_run, std::nullopt)) run->cancel.raise();
  ai::llm::drop_vidozod_session(book->companion_session);
}

void clear_backup_status(AppState& state) {
  std::lock_guard lock(state.last_backup.mutex);
  state.last_backup.value = {};
}

void release_closed_book_memory() {
  chapters::forget_remembered_catalogue();
  overview::forget_remembered_orders();
  platform::release_free_memory();
}

void close_current_book(platform::Shell& shell, AppState& state) {
  stop_book_generation(state);
  // A close goes ahead whatever happens to its backup.
  (void)backup_open_book(shell.folders(), state, false, std::nullopt);
  // Comes after the backup, which is handed this same record.
  clear_backup_status(state);
  bool had_book = false;
  {
    // book_slot is the outer lock; the two inner ones are taken one after the other, never
    // together. install_open_book nests them the same way.
    std::lock_guard book(state.book_slot.mutex);
    {
      std::lock_guard job(state.running_job.mutex);
      cancel_running_job(state.running_job.value);
    }
    {
      std::lock_guard permits(state.ai_permits.mutex);
      revoke_ai_permits(state.ai_permits.value);
    }
    // Read before the reset, after which the slot is null either way.
    had_book = state.book_slot.value != nullptr;
    state.book_slot.value.reset();
  }
  // The book's pages go back to the system, not only to malloc's free lists.
  if (had_book) release_closed_book_memory();
  // Outside the block above, because the event locks book_slot itself to fill its payload.
  if (had_book) emit_open_book_changed(shell, state);
}

}  // namespace quillstead::session
