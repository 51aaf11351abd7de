#include "commands/ai_continue/continue_preview.h"

#include <cmath>
#include <limits>

#include "commands/ai_continue/continue_outcome.h"

namespace quillstead::commands {

PreviewCost preview_cost(std::size_t input_chars, std::uint32_t max_tokens,
                         ai::llm::Service provider) {
  const ai::llm::PriceTriple prices = ai::llm::prices_of(provider);
  const double tokens = std::ceil(static_cast<double>(input_chars) * 1.5);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t input =
      tokens >= static_cast<double>(kMax) ? kMax : static_cast<std::uint64_t>(tokens);
  const auto in = static_cast<double>(prices.cache_miss);
  const auto out = static_cast<double>(prices.output);
  return {
      fen_of_thousandths(out * static_cast<double>(max_tokens / 4) +
                         in * static_cast<double>(input / 2)),
      fen_of_thousandths(out * static_cast<double>(max_tokens) + in * static_cast<double>(input))};
}

void register_continue_preview_commands(lib::CommandTable&) {}

}  // namespace quillstead::commands
