// The open book's foreshadow scan slots: the running scan's job record, the
// last estimate of each kind, and the text of the last failed scan.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "llm/chat.h"
#include "work/tickets.h"

namespace quillstead::work {

struct ScanProgress {
  std::string phase = "reveals";
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  friend bool operator==(const ScanProgress&, const ScanProgress&) = default;
};

// Shared by the job slot, the scan task and the commands that follow or
// cancel it. Progress has its own lock, never the book's.
class ScanJob {
 public:
  explicit ScanJob(std::optional<std::uint64_t> run_id = std::nullopt) : run_id_(run_id) {}

  std::optional<std::uint64_t> run_id() const { return run_id_; }

  ScanProgress progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  void report_progress(ScanProgress progress) {
    std::lock_guard lock(mutex_);
    progress_ = std::move(progress);
  }

  void cancel() { cancelled_.store(true, std::memory_order_release); }
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

  // Set by the task as its very last step, after it let the book lock go.
  void mark_ended() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ended_cv_.notify_all();
  }
  bool ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  // True once the task ended; false when `limit` passed first.
  bool wait_ended(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return ended_cv_.wait_for(lock, limit, [this] { return ended_; });
  }

 private:
  const std::optional<std::uint64_t> run_id_;
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_cv_;
  ScanProgress progress_;
  bool ended_ = false;
};

// The organise run's own options priced with its foreshadow part.
struct ScanEstimateExtra {
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  std::optional<std::vector<std::uint8_t>> bytes;
  friend bool operator==(const ScanEstimateExtra&, const ScanEstimateExtra&) = default;
};

// The page gets the ticket's id in hexadecimal as `fingerprint`.
struct ScanEstimate {
  std::string fingerprint;  // of the chapters priced
  std::vector<std::int64_t> chapter_ids;
  std::optional<ScanEstimateExtra> extra;
  ai::llm::Service provider = ai::llm::Service::DeepSeek;
};

// The last estimate of a kind; it does not age.
struct ScanEstimateSlot : TicketQueue<ScanEstimate> {
  ScanEstimateSlot() : TicketQueue<ScanEstimate>(1, std::nullopt) {}
};

struct ScanSlots {
  std::shared_ptr<ScanJob> job;  // the running scan, if any
  // The last job begun, also once cancelled out of the slot: a new scan
  // waits for it to end before it sends anything.
  std::weak_ptr<ScanJob> last_job;
  ScanEstimateSlot scan_estimate;
  ScanEstimateSlot organise_estimate;
  std::optional<std::string> last_error;
};

}  // namespace quillstead::work
