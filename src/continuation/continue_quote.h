// The quote of a continuation before any paid call, from the size of the
// prompt its run would send, and the bounds a run keeps to once the author
// has accepted it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "context/budget.h"
#include "llm/chat.h"

namespace quillstead::continuation {

// Fen, unrounded: the low end assumes half the input and a quarter of the
// answer limit, the high end all input uncached and the whole limit.
struct PreviewCost {
  double fen_low = 0;
  double fen_high = 0;
};
PreviewCost preview_cost(std::size_t input_chars, std::uint32_t max_tokens,
                         ai::llm::Service provider);

// Whether what the fitted prompt may cost, at the quote's high end, is within
// the top of the quote the author accepted.
bool within_accepted(const context::FitReady& ready, ai::llm::Service provider,
                     double accepted_fen);

// The quote's high end of the fitted prompt in billionths of a yuan: the most
// its run may book.
std::uint64_t quote_ceiling(const context::FitReady& ready, ai::llm::Service provider);

}  // namespace quillstead::continuation
