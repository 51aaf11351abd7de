/*
 * Keeps the tickets that tie a conversion estimate to what was estimated. Issuing stores the
 * draft, provider, target, source signatures and preparation; a later lookup rebuilds the same
 * values from its own request and accepts the ticket only if all of them agree.
 */
#include "commands/script/conversion_tickets.h"

#include <memory>

namespace quillstead::commands {

ConversionTickets& conversion_tickets(work::OpenBook& book) {
  // Made on first use and owned by the book's slot, so the reference is good only while that slot
  // lives. The cast is unchecked: nothing of another type may be stored under this key.
  auto& slot = book.keyed[0]["script_conversion_tickets"];
  if (!slot) slot = std::make_shared<ConversionTickets>(kMaxConversionTickets);
  return *std::static_pointer_cast<ConversionTickets>(slot);
}

std::uint64_t issue_conversion_ticket(ConversionTickets& store, std::int64_t draft_id,
                                      ai::llm::Service provider, screenplay::Target target,
                                      const PreparedConversion& prepared,
                                      work::TicketClock::time_point now) {
  return store.issue(ConversionTicket{draft_id, provider, std::move(target),
                                      source_signatures(prepared.jobs), prepared.resume},
                     now);
}

bool ticket_matches(const ConversionTicket& ticket, const screenplay::Target& target,
                    std::int64_t draft_id, const PreparedConversion& prepared,
                    ai::llm::Service provider) {
  // Signatures are recomputed from the jobs prepared now, so a changed source fails the match.
  // They come last, after the cheaper comparisons.
  return ticket.draft_id == draft_id && ticket.provider == provider &&
         ticket.preparation == prepared.resume && ticket.target == target &&
         ticket.signatures == source_signatures(prepared.jobs);
}

std::optional<std::size_t> find_estimate_ticket(const ConversionTickets& store, std::uint64_t id,
                                                const screenplay::Target& target,
                                                std::int64_t draft_id,
                                                const PreparedConversion& prepared,
                                                ai::llm::Service provider,
                                                work::TicketClock::time_point now) {
  return store.find(id, now, [&](const ConversionTicket& ticket) {
    return ticket_matches(ticket, target, draft_id, prepared, provider);
  });
}

}  // namespace quillstead::commands
