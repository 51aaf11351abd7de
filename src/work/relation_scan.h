// The open book's relation scan memory: the status of the last or running
// batch, the estimate a start may redeem, the running batch's shared record,
// and the automatic writes of the last settled batch for its undo. Nothing
// of it is stored in the book file. The slot is guarded by the book lock;
// the run record has a lock of its own, always taken after the book lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "llm/access.h"
#include "llm/provider.h"
#include "relations/fold.h"
#include "relations/storage/scan_plan.h"
#include "runtime/runtime.h"
#include "work/tickets.h"

namespace quillstead::work {

enum class ScanRunState : std::uint8_t { Idle, Running, Completed, Cancelled, Error };
std::string_view scan_run_state_word(ScanRunState state);

struct RemainingChapter {
  std::string title;
  std::optional<std::string> error;
  std::int64_t id = 0;
  friend bool operator==(const RemainingChapter&, const RemainingChapter&) = default;
};

// One automatic write of a batch. The key only serves for counting: two
// writes of one pair at one chapter count as one relation.
struct ScanUndoEntry {
  std::string key_text;
  std::optional<std::int64_t> key_chapter;
  relations::RelationChange undo;
};
std::size_t distinct_undo_keys(const std::vector<ScanUndoEntry>& entries);

struct RelationScanStatus {
  std::vector<RemainingChapter> remaining;
  std::optional<std::string> error;
  std::optional<std::string> batch_id;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  double cost_fen = 0;
  std::uint64_t auto_written = 0;
  std::uint64_t conflicts = 0;
  bool undo_available = false;
  ScanRunState state = ScanRunState::Idle;
};

// What the running batch gathers, behind the run's lock.
struct RelationScanProgress {
  std::vector<RemainingChapter> remaining;  // plan order
  std::vector<ScanUndoEntry> undo;
  std::vector<std::int64_t> observation_ids;
  ai::llm::TokenUsage tokens;
};

// What the status reads of a running batch: the remaining chapters as the
// answer's JSON text, their number and the distinct written relations.
// Rebuilt only after the progress changed, so a status polled over a long
// batch costs the same at its start and at its end.
struct RemainingSummary {
  std::shared_ptr<const std::string> remaining_text;  // a JSON array; none when empty
  std::uint64_t remaining = 0;
  std::uint64_t auto_written = 0;
};

// Shared by the slot, the scan task and its driver.
class RelationScanRun {
 public:
  RelationScanRun(ai::llm::PriceTriple prices, std::vector<RemainingChapter> remaining)
      : prices_(prices) {
    progress_.remaining = std::move(remaining);
  }

  const ai::llm::PriceTriple& prices() const { return prices_; }
  const runtime::CancelFlag& cancel_flag() const { return cancel_; }
  void cancel() const { cancel_.raise(); }
  bool cancelled() const { return cancel_.raised(); }

  // Any change to the progress goes through here, and drops the summary.
  template <class Body>
  decltype(auto) with_progress(Body&& body) {
    std::lock_guard lock(mutex_);
    summary_.reset();
    return body(progress_);
  }

  // An answer's tokens: the cost changes, the summary holds.
  void add_tokens(const ai::llm::TokenUsage& usage);
  ai::llm::TokenUsage tokens();

  // The summary as of now; `write` turns the remaining chapters into the
  // JSON array text, called only when the progress changed since the last
  // summary.
  RemainingSummary summary(
      const std::function<std::string(const std::vector<RemainingChapter>&)>& write);

 private:
  const ai::llm::PriceTriple prices_;
  runtime::CancelFlag cancel_;
  std::mutex mutex_;
  RelationScanProgress progress_;
  std::optional<RemainingSummary> summary_;
};

// The settings a scan is estimated and run under.
struct ScanModelChoice {
  std::string model;
  bool ai_enabled = false;
  ai::llm::Service provider = ai::llm::Service::DeepSeek;
  friend bool operator==(const ScanModelChoice&, const ScanModelChoice&) = default;
};

struct RelationScanTicket {
  ScanModelChoice choice;
  std::vector<std::int64_t> context_chapter_ids;
  relations::RelationScanPlan plan;
  std::optional<std::vector<std::int64_t>> chapter_ids;
};

// At most one estimate waits for its start; its id, in decimal, is the
// ticket the page holds.
using RelationScanTickets = TicketQueue<RelationScanTicket>;

struct RelationScanSlot {
  std::optional<std::uint64_t> linked_run;
  RelationScanStatus status;
  std::vector<ScanUndoEntry> undo;
  std::vector<std::int64_t> observation_ids;
  RelationScanTickets tickets{1};
  std::shared_ptr<RelationScanRun> running;
  bool stopping = false;
};

// The run's live figures into `status`: remaining chapters, done, cost and
// the number of written relations. The caller holds the book lock.
void apply_live_progress(RelationScanStatus& status, RelationScanRun& run);
// The batch's cost in fen of `tokens` at the run's prices.
double scan_cost_fen(const ai::llm::PriceTriple& prices, const ai::llm::TokenUsage& tokens);
// The live figures, then the run's undo entries and ids move into the slot,
// replacing the previous batch's.
void take_run_progress(RelationScanSlot& slot, RelationScanRun& run);
// The ticket and the linked run dropped; a running batch cancelled, settled
// as cancelled and let go.
void cancel_relation_scan(RelationScanSlot& slot);

}  // namespace quillstead::work
