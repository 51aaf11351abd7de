/*
 * Keeps the figures of a relation scan and settles a batch when it is cancelled. The run gathers
 * progress behind its own lock; these functions copy it into the slot's status and finally move
 * the undo entries and ids over. The summary is cached until with_progress drops it.
 */
#include "work/relation_scan.h"

#include <set>
#include <utility>

namespace quillstead::work {

std::string_view scan_run_state_word(ScanRunState state) {
  switch (state) {
    case ScanRunState::Running:
      return "running";
    case ScanRunState::Completed:
      return "completed";
    case ScanRunState::Cancelled:
      return "cancelled";
    case ScanRunState::Error:
      return "error";
    case ScanRunState::Idle:
      break;
  }
  return "idle";
}

std::size_t distinct_undo_keys(const std::vector<ScanUndoEntry>& entries) {
  // The keys borrow their text from `entries`. No chapter is a key of its own: one text at 3, at 3
  // again and without a chapter counts as two.
  std::set<std::pair<std::string_view, std::optional<std::int64_t>>> keys;
  for (const auto& e : entries) keys.emplace(e.key_text, e.key_chapter);
  return keys.size();
}

double scan_cost_fen(const ai::llm::PriceTriple& prices, const ai::llm::TokenUsage& tokens) {
  // Thousandths of a yuan per million tokens: the quotient is yuan.
  const double thousandths =
      static_cast<double>(prices.cache_hit) * static_cast<double>(tokens.cache_hit) +
      static_cast<double>(prices.cache_miss) * static_cast<double>(tokens.cache_miss) +
      static_cast<double>(prices.output) * static_cast<double>(tokens.output);
  // A price of 2000 and 500000 tokens give 1000000000, which is 1 yuan or 100 fen.
  return thousandths / 1000000.0 / 1000.0 * 100.0;
}

void RelationScanRun::add_tokens(const ai::llm::TokenUsage& usage) {
  std::lock_guard lock(mutex_);
  auto& t = progress_.tokens;
  t.cache_hit = ai::llm::saturating_add(t.cache_hit, usage.cache_hit);
  t.cache_miss = ai::llm::saturating_add(t.cache_miss, usage.cache_miss);
  t.output = ai::llm::saturating_add(t.output, usage.output);
}

ai::llm::TokenUsage RelationScanRun::tokens() {
  std::lock_guard lock(mutex_);
  return progress_.tokens;
}

RemainingSummary RelationScanRun::summary(
    const std::function<std::string(const std::vector<RemainingChapter>&)>& write) {
  // Held while `write` runs, so `write` must not call back into this run: the mutex is not
  // recursive.
  std::lock_guard lock(mutex_);
  if (!summary_) {
    RemainingSummary s;
    s.remaining = progress_.remaining.size();
    if (!progress_.remaining.empty())
      s.remaining_text = std::make_shared<const std::string>(write(progress_.remaining));
    s.auto_written = distinct_undo_keys(progress_.undo);
    summary_ = std::move(s);
  }
  // A copy that shares the text, so a reader keeps it after the cache is dropped. The text pointer
  // is null when no chapter remains.
  return *summary_;
}

void apply_live_progress(RelationScanStatus& status, RelationScanRun& run) {
  run.with_progress([&](const RelationScanProgress& p) {
    status.remaining = p.remaining;
    const std::uint64_t left = p.remaining.size();
    // Unsigned, so a total below the remaining count must give 0 instead of wrapping round.
    status.done = status.total > left ? status.total - left : 0;
    status.cost_fen = scan_cost_fen(run.prices(), p.tokens);
    status.auto_written = distinct_undo_keys(p.undo);
  });
}

void take_run_progress(RelationScanSlot& slot, RelationScanRun& run) {
  // Must come before the move below, which empties the undo list that auto_written is counted
  // from.
  apply_live_progress(slot.status, run);
  run.with_progress([&](RelationScanProgress& p) {
    slot.undo = std::exchange(p.undo, {});
    slot.observation_ids = std::exchange(p.observation_ids, {});
  });
}

void cancel_relation_scan(RelationScanSlot& slot) {
  slot.tickets.clear();
  slot.linked_run.reset();
  // Emptying slot.running first makes a second cancel leave the settled status and undo alone; the
  // local pointer keeps the run alive until its progress is taken.
  if (auto run = std::exchange(slot.running, nullptr)) {
    run->cancel();
    slot.status.state = ScanRunState::Cancelled;
    take_run_progress(slot, *run);
  }
}

}  // namespace quillstead::work
