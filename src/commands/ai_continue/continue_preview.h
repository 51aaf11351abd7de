// ai_continue_preview, ai_frame_detail_preview: the size and price range of a
// continuation before any paid call, from the prompt the run would send.
// Nothing is sent, stored or opened.
#pragma once

#include <cstddef>
#include <cstdint>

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

void register_continue_preview_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
