// What a relation scan would cost: every first-attempt request of the plan
// built and measured (without known relations), priced at fixed rates. The
// minimum assumes about three bytes a token and 200 output tokens a piece;
// the maximum that every piece is repeated once at its full output limit.
#pragma once

#include <cstdint>
#include <vector>

#include "llm/access.h"
#include "relation_scan/request.h"

namespace quillstead::ai::relations {

// The previous chapter of target `i`, as the driver finds it: the target
// before it when that is the chapter it names, else the first context
// chapter of that id, else none.
const PlannedChapter* scan_previous_chapter(const std::vector<PlannedChapter>& targets,
                                            std::size_t i,
                                            const std::vector<PlannedChapter>& contexts);

struct ScanEstimate {
  std::uint64_t characters = 0;
  std::uint64_t min_input = 0;
  std::uint64_t min_output = 0;
  std::uint64_t max_input = 0;
  std::uint64_t max_output = 0;
  double min_fen = 0;
  double max_fen = 0;
};

// Thousandths of a yuan per million tokens: input (every token a cache
// miss), then output.
struct EstimatePrices {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
};
EstimatePrices scan_estimate_prices(llm::Service provider);

ScanEstimate estimate_relation_scan(const std::vector<PlannedChapter>& targets,
                                    const std::vector<PlannedChapter>& contexts,
                                    const std::vector<RosterPerson>& roster, llm::Service provider);

}  // namespace quillstead::ai::relations
