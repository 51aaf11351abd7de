// The price of a screenplay conversion before any model call: characters
// sent, requests made and a cost range in whole fen at the provider's
// prices, from the jobs the preparation made.
#pragma once

#include <cstdint>
#include <vector>

#include "commands/script/conversion_prep.h"
#include "llm/provider.h"
#include "screenplay/plan_record.h"

namespace quillstead::commands {

struct ConversionCost {
  std::uint64_t characters = 0;
  std::uint64_t requests = 0;
  std::uint64_t min_fen = 0;
  std::uint64_t max_fen = 0;
  friend bool operator==(const ConversionCost&, const ConversionCost&) = default;
};

// Characters a planned episode covers, by fidelity.
std::uint64_t characters_per_episode(script::Fidelity fidelity);

// The cost of `planning` and `writing` requests sending `characters`; the
// lower bound rounded down, the upper rounded up.
ConversionCost cost_bounds(std::uint64_t planning, std::uint64_t writing, std::uint64_t characters,
                           const ai::llm::PriceTriple& prices);

// The extraction batches of a passage's paragraphs (at least one).
std::uint64_t count_paragraph_batches(const std::vector<PassageParagraph>& paragraphs);

// Each job priced on its own and rounded, then summed.
ConversionCost estimate_unit_costs(const std::vector<ConversionJob>& jobs,
                                   const ai::llm::PriceTriple& prices);

// A conversion request without an architecture: the architect plans first,
// then the episodes are written unless the outline is reviewed.
ConversionCost estimate_unplanned_request(const std::vector<ConversionJob>& jobs,
                                          const screenplay::ConversionRequest& request,
                                          const ai::llm::PriceTriple& prices);

// Whichever of the two the target takes.
ConversionCost estimate_conversion(const std::vector<ConversionJob>& jobs,
                                   const screenplay::Target& target,
                                   const ai::llm::PriceTriple& prices);

}  // namespace quillstead::commands
