// ai_continue_preview, ai_frame_detail_preview: the size and price range of a
// continuation before any paid call, from the prompt the run would send.
// Nothing is sent, stored or opened.
#pragma once

#include <cstddef>
#include <cstdint>

#include "context/budget.h"
#include "lib/dispatch.h"
#include "llm/chat.h"

namespace quillstead::commands {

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

void register_continue_preview_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
