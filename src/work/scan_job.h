// The foreshadow scan running on an open book, shared between the book's job
// slot, the scan task and the commands that follow or cancel it. The task
// writes its progress under the job's own lock, never under the book's.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/runtime.h"

namespace quillstead::work {

struct ScanProgress {
  std::string phase = "reveals";
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  friend bool operator==(const ScanProgress&, const ScanProgress&) = default;
};

struct ScanJob {
  std::optional<std::uint64_t> run_id;  // none for a scan of its own
  runtime::CancelFlag cancel;

  ScanProgress progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  void set_progress(ScanProgress progress) {
    std::lock_guard lock(mutex_);
    progress_ = std::move(progress);
  }

 private:
  mutable std::mutex mutex_;
  ScanProgress progress_;
};

}  // namespace quillstead::work
