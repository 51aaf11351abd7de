// The write side of the extraction phase: storing finished chapter results
// in one transaction each, keeping the detected changes and the chapters'
// change status in step with them. A failure comes back as the failure; it
// also stops the run and, unless the book was closed or switched, becomes
// the run's failure text when it is the first.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "results/analysed_chapter.h"
#include "results/changes/detected_change.h"
#include "results/evidence.h"
#include "results/extract_task.h"
#include "runtime/runtime.h"

namespace quillstead::ai::results {

// What the run's tasks share for their commits. `with_book` checks that the
// book the run started on is still the open one.
class RunContext {
 public:
  RunContext(WithOpenBook with_book, runtime::CancelFlag stop)
      : with_book_(std::move(with_book)), stop_(std::move(stop)) {}

  const WithOpenBook& with_book() const { return with_book_; }
  const runtime::CancelFlag& stop() const { return stop_; }
  // Raises the stop flag; keeps the text of the first failure other than a
  // closed or switched book.
  void fail(const AppError& error);
  std::optional<std::string> failure_text() const;
  void add_outdated(std::int64_t n) { outdated_.fetch_add(n); }
  std::int64_t outdated() const { return outdated_.load(); }

 private:
  WithOpenBook with_book_;
  runtime::CancelFlag stop_;
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  std::atomic<std::int64_t> outdated_{0};
};

// One extracted chapter, ready to store.
struct ChapterResult {
  AnalysedChapter chapter;
  std::vector<SourceItem> items;
  std::vector<ChapterObservation> observations;
  bool include_ignored = false;  // ignored edits are analysed as well
  bool reverify = false;         // pending changes of the chapter are checked again
};

// 0 stored, 1 passed over (its ignore state moved), 2 outdated (deleted or
// changed by letters and digits); nothing is written for 1 and 2.
std::expected<int, AppError> commit_chapter_observations(RunContext& run,
                                                         const ChapterResult& result);

// Stores the results, then recomputes the detected changes of the stored
// chapters (within `run_scope`, or of the whole book without one) and
// queues the pending changes of those that asked for it. True when some were
// queued. Outdated results count in the run's outdated count.
std::expected<bool, AppError> commit_detected_changes(RunContext& run,
                                                      const std::optional<ChangeScope>& run_scope,
                                                      const std::vector<ChapterResult>& results);

}  // namespace quillstead::ai::results
