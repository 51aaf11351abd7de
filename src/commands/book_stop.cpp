#include "commands/book_stop.h"

namespace quillstead::commands {

void cancel_running_job(ai::AiRunRegistry& registry) {
  if (registry.current) registry.current->cancel.raise();
}

void revoke_ai_permits(ai::AiPermits& permits) { permits.queue.clear(); }

void close_current_book(platform::Shell&, AppState& state) {
  // The book's own work (generation, backup, backup record) is stopped first
  // by the book files code; then, under the book lock, the application-wide
  // job and permits go with the book.
  std::lock_guard book(state.book_slot.mutex);
  {
    std::lock_guard job(state.running_job.mutex);
    cancel_running_job(state.running_job.value);
  }
  {
    std::lock_guard permits(state.ai_permits.mutex);
    revoke_ai_permits(state.ai_permits.value);
  }
  state.book_slot.value.reset();
}

}  // namespace quillstead::commands
