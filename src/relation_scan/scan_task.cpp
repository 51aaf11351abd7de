/*
 * Runs the driver and writes its result into the open book's status under the book slot's mutex.
 * Path, draft, token and run must all still match, otherwise nothing is changed and no progress is
 * emitted.
 */
#include "relation_scan/scan_task.h"

#include <mutex>

#include "work/paths.h"

namespace quillstead::ai::relations {

void settle_relation_scan(const RelationScanJob& job,
                          const std::expected<ScanOutcome, AppError>& end) {
  {
    std::lock_guard lock(job.book_slot->mutex);
    work::OpenBook* book = job.book_slot->value.get();
    if (!book || !work::same_path_components(job.book_path, book->path.native()) ||
        book->draft_id != job.draft_id || book->token != job.token ||
        book->relation_scan.running != job.run)
      return;
    auto& slot = book->relation_scan;
    slot.running.reset();
    slot.linked_run.reset();
    // Must come before the state is chosen: a driver that ended normally counts as completed only
    // if no chapter remains.
    work::take_run_progress(slot, *job.run);
    auto& status = slot.status;
    if (!end) {
      status.state = work::ScanRunState::Error;
      status.error = end.error().text();
    } else if (*end == ScanOutcome::Cancelled) {
      status.state = work::ScanRunState::Cancelled;
    } else {
      status.state =
          status.remaining.empty() ? work::ScanRunState::Completed : work::ScanRunState::Error;
    }
  }
  // Emitted after the lock is released, so the callback does not run while the mutex is held.
  if (job.emit_progress) job.emit_progress();
}

void run_relation_scan_task(const RelationScanJob& job) {
  settle_relation_scan(job, run_relation_scan(job));
}

}  // namespace quillstead::ai::relations
