// The quote of a continuation: the price range worked out from a prompt's size.
#include "continuation/continue_quote.h"

#include <gtest/gtest.h>

namespace quillstead::continuation::continue_quote_test {
namespace {

using ai::llm::Service;

TEST(PreviewCost, HalfTheInputAndAQuarterOfTheLimitToAllOfBoth) {
  struct Case {
    std::size_t input_chars;
    std::uint32_t max_tokens;
    Service provider;
    double low;
    double high;
  };
  // Input tokens are 1.5 per character, rounded up; prices per million tokens
  // in thousandths of a yuan, cache miss and output.
  const Case cases[] = {
      {4000, 1058, Service::DeepSeek, (8000.0 * 264 + 2000.0 * 3000) / 1e9 * 100,
       (8000.0 * 1058 + 2000.0 * 6000) / 1e9 * 100},
      {4000, 1058, Service::OpenAi, (32400.0 * 264 + 5400.0 * 3000) / 1e9 * 100,
       (32400.0 * 1058 + 5400.0 * 6000) / 1e9 * 100},
      {3001, 400, Service::DeepSeek, (8000.0 * 100 + 2000.0 * 2251) / 1e9 * 100,
       (8000.0 * 400 + 2000.0 * 4502) / 1e9 * 100},
      {0, 400, Service::OpenAi, 32400.0 * 100 / 1e9 * 100, 32400.0 * 400 / 1e9 * 100},
  };
  for (const auto& c : cases) {
    const auto cost = preview_cost(c.input_chars, c.max_tokens, c.provider);
    EXPECT_DOUBLE_EQ(cost.fen_low, c.low) << c.input_chars;
    EXPECT_DOUBLE_EQ(cost.fen_high, c.high) << c.input_chars;
  }
  // The worked figures, to the digits they are quoted with.
  EXPECT_NEAR(preview_cost(4000, 1058, Service::DeepSeek).fen_high, 2.0464, 1e-9);
  EXPECT_NEAR(preview_cost(4000, 1058, Service::DeepSeek).fen_low, 0.8112, 1e-9);
}

}  // namespace
}  // namespace quillstead::continuation::continue_quote_test
