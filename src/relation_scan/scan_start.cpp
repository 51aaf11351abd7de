#include "relation_scan/scan_start.h"

#include <utility>

namespace quillstead::ai::relations {

namespace {

namespace rel = quillstead::relations;

AppError stale() { return AppError::ai(std::string(kScanTicketStale)); }

bool same_chapters(const std::vector<rel::PlannedScanChapter>& a,
                   const std::vector<rel::PlannedScanChapter>& b) {
  return a.size() == b.size() && rel::same_planned_chapters(a, b, a.size());
}

}  // namespace

std::expected<std::size_t, AppError> check_relation_scan_ticket(
    work::RelationScanSlot& slot, db::Connection& conn, std::string_view ticket,
    const work::ScanModelChoice& choice, std::chrono::steady_clock::time_point now) {
  if (slot.stopping) return std::unexpected(AppError::book_changed());
  if (slot.running) return std::unexpected(AppError::ai(std::string(kScanRunning)));
  const auto& held = slot.ticket;
  // A clock that went backwards counts as fresh.
  if (!held || held->ticket != ticket ||
      (now > held->issued && now - held->issued >= kTicketLifetime) || held->choice != choice)
    return std::unexpected(stale());
  auto plan = rel::plan_relation_scan(conn, held->chapter_ids, held->plan.contiguous,
                                      held->context_chapter_ids);
  if (!plan) {
    if (plan.error().kind() == AppError::Kind::Ai) return std::unexpected(stale());
    return std::unexpected(std::move(plan.error()));
  }
  const auto& was = held->plan;
  if (!same_chapters(plan->targets, was.targets) || !same_chapters(plan->contexts, was.contexts) ||
      plan->characters.size() != was.characters.size() ||
      !rel::same_scan_characters(plan->characters, was.characters, was.characters.size()))
    return std::unexpected(stale());
  return plan->targets.size();
}

BeginOutcome begin_relation_scan(work::RelationScanSlot& slot, const llm::PriceTriple& prices) {
  BeginOutcome out;
  auto ticket = std::exchange(slot.ticket, std::nullopt);
  if (!ticket) return out;
  out.had_ticket = true;
  slot.undo.clear();
  slot.observation_ids.clear();
  auto& status = slot.status;
  status = work::RelationScanStatus{};
  status.batch_id = ticket->ticket;
  status.total = ticket->plan.targets.size();
  if (ticket->plan.targets.empty()) {
    status.state = work::ScanRunState::Completed;
    return out;
  }
  std::vector<work::RemainingChapter> remaining;
  for (const auto& c : ticket->plan.targets)
    remaining.push_back({c.title, std::nullopt, c.chapter_id});
  auto run = std::make_shared<work::RelationScanRun>(prices, std::move(remaining));
  status.state = work::ScanRunState::Running;
  slot.running = run;
  out.begun = ScanBegin{std::move(ticket->plan), std::move(ticket->choice), std::move(run)};
  return out;
}

}  // namespace quillstead::ai::relations
