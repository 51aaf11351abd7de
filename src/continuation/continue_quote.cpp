/*
 * Prices a continuation from the character count of its prompt and its answer limit. One token
 * estimate feeds the preview's range, the check against the accepted amount and the booking
 * ceiling, so all three rest on the same input size.
 */
#include "continuation/continue_quote.h"

#include <cmath>
#include <limits>

#include "continuation/continue_outcome.h"
#include "llm/provider.h"

namespace quillstead::continuation {

namespace {

// The input tokens a quote assumes: one and a half per character, rounded up.
std::uint64_t quoted_input_tokens(std::size_t input_chars) {
  // 1001 characters make 1501.5, hence 1502 tokens.
  const double tokens = std::ceil(static_cast<double>(input_chars) * 1.5);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // As a double the maximum rounds up to 2^64, so `>=` catches every value the cast could not
  // hold; casting such a value would be undefined.
  return tokens >= static_cast<double>(kMax) ? kMax : static_cast<std::uint64_t>(tokens);
}

}  // namespace

PreviewCost preview_cost(std::size_t input_chars, std::uint32_t max_tokens,
                         ai::llm::Service provider) {
  const ai::llm::PriceTriple prices = ai::llm::prices_of(provider);
  const std::uint64_t input = quoted_input_tokens(input_chars);
  const auto in = static_cast<double>(prices.cache_miss);
  const auto out = static_cast<double>(prices.output);
  return {
      fen_of_thousandths(out * static_cast<double>(max_tokens / 4) +
                         in * static_cast<double>(input / 2)),
      fen_of_thousandths(out * static_cast<double>(max_tokens) + in * static_cast<double>(input))};
}

// Prices the fitted prompt afresh instead of relying on the preview. An infinite accepted amount
// would admit any cost, hence the finiteness test, which NaN fails as well.
bool within_accepted(const context::FitReady& ready, ai::llm::Service provider,
                     double accepted_fen) {
  const double high = preview_cost(ready.input_chars, ready.max_tokens, provider).fen_high;
  // The page sends back the very double it was quoted; allow only rounding.
  return std::isfinite(accepted_fen) && high <= accepted_fen * (1 + 1e-12);
}

std::uint64_t quote_ceiling(const context::FitReady& ready, ai::llm::Service provider) {
  return ai::llm::cost_of({0, quoted_input_tokens(ready.input_chars), ready.max_tokens},
                          ai::llm::prices_of(provider));
}

}  // namespace quillstead::continuation
