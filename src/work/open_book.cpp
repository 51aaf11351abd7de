#include "work/open_book.h"

namespace quillstead::work {

void take_run_progress(AiJob& job, JobShared& shared) {
  std::lock_guard lock(shared.mutex);
  job.shown_found = std::exchange(shared.found, {});
  job.shown_notes = std::exchange(shared.notes, {});
}

void reset_book_session(BookSession& session) {
  if (session.task) session.task->cancel.raise();
  session.task.reset();
  session.task_id.clear();
  session.caches.reset();
}

OpenBook::~OpenBook() {
  conn.close();
  token.reset();
  reset_book_session(session);
  if (ai_job.handle) ai_job.handle->cancel.raise();
  ai_job.handle.reset();
  script_run.reset();
  script_conn.reset();
  if (storyboard_run) storyboard_run->cancel.raise();
  storyboard_run.reset();
  ai::llm::drop_active_request(plan_session);
  ai::llm::drop_active_request(world_session);
  ai::llm::drop_active_request(continue_session);
  ai::llm::drop_vidozod_session(companion_session);
  for (auto& table : keyed) table.clear();
  lock.release();
}

}  // namespace quillstead::work
