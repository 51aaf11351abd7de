// The open book's screenplay conversion tickets: what each estimate priced
// (the target, the draft, the provider, the jobs' signatures and where the
// earlier conversions ended), so that the architect and the start run only
// priced work. Touched only under the book lock; a new draft or book drops
// the store.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "commands/script/conversion_prep.h"
#include "llm/provider.h"
#include "screenplay/plan_record.h"
#include "work/open_book.h"
#include "work/tickets.h"

namespace quillstead::commands {

struct ConversionTicket {
  std::int64_t draft_id = 0;
  ai::llm::Service provider = ai::llm::Service::DeepSeek;
  screenplay::Target target;
  std::vector<SourceSignature> signatures;
  std::optional<ResumeRange> preparation;
};

inline constexpr std::size_t kMaxConversionTickets = 32;

using ConversionTickets = work::TicketQueue<ConversionTicket>;

// The book's store, made empty on first use.
ConversionTickets& conversion_tickets(work::OpenBook& book);

// Issues the ticket for a successful estimate; answers its id (never 0).
std::uint64_t issue_conversion_ticket(ConversionTickets& store, std::int64_t draft_id,
                                      ai::llm::Service provider, screenplay::Target target,
                                      const PreparedConversion& prepared,
                                      work::TicketClock::time_point now);

// Whether the stored ticket was priced for exactly this: the target as a
// whole, the draft, the jobs prepared now (signatures and preparation pair)
// and the provider chosen now.
bool ticket_matches(const ConversionTicket& ticket, const screenplay::Target& target,
                    std::int64_t draft_id, const PreparedConversion& prepared,
                    ai::llm::Service provider);

// The position of the matching ticket `id`, oldest first, still younger than
// 900 seconds; none when there is no such ticket. The caller takes it
// (`store.take`) once the work it allows is under way.
std::optional<std::size_t> find_estimate_ticket(const ConversionTickets& store, std::uint64_t id,
                                                const screenplay::Target& target,
                                                std::int64_t draft_id,
                                                const PreparedConversion& prepared,
                                                ai::llm::Service provider,
                                                work::TicketClock::time_point now);

}  // namespace quillstead::commands
