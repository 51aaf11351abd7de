/*
 * Checks a scan ticket by planning the same chapters again and comparing the result with the plan
 * the ticket holds, then turns a ticket into a running batch. The check leaves the ticket in the
 * slot; beginning the batch takes it out and moves its plan and choice to the caller. The new run
 * is shared by the slot and the caller, and that shared pointer later tells whether the slot still
 * belongs to this batch.
 */
#include "relation_scan/scan_start.h"

#include <charconv>
#include <utility>

namespace quillstead::ai::relations {

namespace {

namespace rel = quillstead::relations;

AppError stale() { return AppError::ai(std::string(kScanTicketStale)); }

// The id a ticket's text names: its decimal digits and nothing else.
std::optional<std::uint64_t> ticket_id(std::string_view ticket) {
  std::uint64_t id = 0;
  const auto [end, ec] = std::from_chars(ticket.data(), ticket.data() + ticket.size(), id);
  // The round trip through to_string refuses other spellings of a number: "007" parses as 7 but is
  // not "7". Empty, overflowing or partly read text fails the earlier tests.
  if (ec != std::errc() || end != ticket.data() + ticket.size() || std::to_string(id) != ticket)
    return std::nullopt;
  return id;
}

bool same_chapters(const std::vector<rel::PlannedScanChapter>& a,
                   const std::vector<rel::PlannedScanChapter>& b) {
  // The sizes are compared first, so the count passed on holds for both vectors.
  return a.size() == b.size() && rel::same_planned_chapters(a, b, a.size());
}

}  // namespace

std::expected<std::size_t, AppError> check_relation_scan_ticket(
    work::RelationScanSlot& slot, db::Connection& conn, std::string_view ticket,
    const work::ScanModelChoice& choice, std::chrono::steady_clock::time_point now) {
  if (slot.stopping) return std::unexpected(AppError::book_changed());
  if (slot.running) return std::unexpected(AppError::ai(std::string(kScanRunning)));
  const auto id = ticket_id(ticket);
  const auto found =
      id ? slot.tickets.find(*id, now,
                             [&](const work::RelationScanTicket& t) { return t.choice == choice; })
         : std::nullopt;
  if (!found) return std::unexpected(stale());
  const auto* held = &slot.tickets.at(*found)->record;
  auto plan = rel::plan_relation_scan(conn, held->chapter_ids, held->plan.contiguous,
                                      held->context_chapter_ids);
  if (!plan) {
    // A plan refused with an Ai error means the ticket no longer fits the book; other errors, such
    // as those of the database, reach the caller unchanged.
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
  if (slot.tickets.empty()) return out;
  // Read before the ticket is taken out of the slot. The empty test above also keeps size() - 1
  // from wrapping around.
  const std::string batch_id = std::to_string(slot.tickets.newest()->id);
  auto ticket = slot.tickets.take(slot.tickets.size() - 1);
  out.had_ticket = true;
  slot.undo.clear();
  slot.observation_ids.clear();
  auto& status = slot.status;
  status = work::RelationScanStatus{};
  status.batch_id = batch_id;
  status.total = ticket.plan.targets.size();
  // A batch without targets completes here, with its undo and observation records already cleared
  // and no run created.
  if (ticket.plan.targets.empty()) {
    status.state = work::ScanRunState::Completed;
    return out;
  }
  std::vector<work::RemainingChapter> remaining;
  for (const auto& c : ticket.plan.targets)
    remaining.push_back({c.title, std::nullopt, c.chapter_id});
  auto run = std::make_shared<work::RelationScanRun>(prices, std::move(remaining));
  status.state = work::ScanRunState::Running;
  slot.running = run;
  out.begun = ScanBegin{std::move(ticket.plan), std::move(ticket.choice), std::move(run)};
  return out;
}

}  // namespace quillstead::ai::relations
