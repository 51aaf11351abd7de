// The records of a companion turn: the strict reading of the page's input,
// and the measure text byte for byte and the estimate made from it.
#include "companion/turn_records.h"

#include <gtest/gtest.h>

#include <string>

#include "json/value.h"

namespace quillstead::companion::turn_records_test {
namespace {

using json::Json;

// The estimates below come out of the second and third prices alone, 2,000 for input and 8,000 for
// output; the 40 enters none of them.
const ai::llm::PriceTriple kPrices{40, 2000, 8000};

// A refused input fails the test but does not stop it: the caller goes on with an empty round, and
// the message shows the text and the error.
ai::llm::ToolRound read(const std::string& text) {
  auto round = read_turn_input(Json::parse(text));
  EXPECT_TRUE(round) << text << ": " << round.error();
  return round ? std::move(*round) : ai::llm::ToolRound{};
}

TEST(TurnRecords, EmptyListsMeasureSevenBytes) {
  auto round = read(R"({"messages":[],"tools":[]})");
  EXPECT_EQ(measure_text(round), "[[],[]]");
  // The input names no output limit, so 1024 is the default.
  EXPECT_EQ(round.max_tokens, 1024u);
  // 7 bytes and 1024 as input at 2,000, and 1024 output tokens at 8,000.
  EXPECT_EQ(estimate_turn(round, kPrices), (7 + 1024) * 2000 + 1024 * 8000);
}

TEST(TurnRecords, TheMeasureTextWritesEachRoleInItsOwnKeyOrder) {
  // The input keys are shuffled and one message has an extra key. The measure writes a fixed order
  // for each role and leaves the extra key out; an assistant message without tool calls gets no
  // tool_calls key. The arguments stay a JSON string, so their inner quotes are still escaped.
  auto round = read(R"({"messages":[
      {"content":"规则\n\"引\"","role":"system","extra":1},
      {"role":"user","content":"查一下"},
      {"role":"assistant","content":""},
      {"role":"assistant","content":"好","tool_calls":[
        {"type":"function","id":"c1","function":{"arguments":"{\"q\":1}","name":"find"}}]},
      {"tool_call_id":"c1","role":"tool","content":"资料"}],
    "tools":[{"inputSchema":{"type":"object"},"description":"找","name":"find"}]})");
  EXPECT_EQ(
      measure_text(round),
      R"([[{"role":"system","content":"规则\n\"引\""},{"role":"user","content":"查一下"},)"
      R"({"role":"assistant","content":""},{"role":"assistant","content":"好","tool_calls":)"
      R"([{"id":"c1","type":"function","function":{"name":"find","arguments":"{\"q\":1}"}}]},)"
      R"({"role":"tool","tool_call_id":"c1","content":"资料"}],)"
      R"([{"name":"find","description":"找","inputSchema":{"type":"object"}}]])");
}

TEST(TurnRecords, TheEstimateCountsEveryByteAsUncachedInputAndTheWholeOutput) {
  // 1,024 output tokens at 8,000 make 8,192,000. The other 24,288,000 is 12,144 input tokens at
  // 2,000: 10,000 for the bytes, 1,024 as in the empty case, and 1,120 for the 10 and the 30.
  EXPECT_EQ(estimate_from_measure(10'000, 10, 30, kPrices), 32'480'000u);
  // A product too large for 64 bits stops at the maximum. If it wrapped round, a huge turn could
  // look cheap.
  EXPECT_EQ(estimate_from_measure(SIZE_MAX, 1, 1, kPrices), UINT64_MAX);
}

TEST(TurnRecords, RoundsPastTheLimitsAreTooLong) {
  // Only the first message takes the given size and the others hold one byte, so the count and the
  // size can be tested apart.
  auto messages = [](int n, std::size_t bytes) {
    Json m = Json::array();
    for (int i = 0; i < n; ++i)
      m.push_back({{"role", "user"}, {"content", std::string(i == 0 ? bytes : 1, 'a')}});
    return m;
  };
  // A null inputSchema is accepted because the key is there; leaving the key out is refused in the
  // next test.
  auto tools = [](int n) {
    Json t = Json::array();
    for (int i = 0; i < n; ++i)
      t.push_back({{"name", "t"}, {"description", ""}, {"inputSchema", nullptr}});
    return t;
  };
  // One user message of n bytes measures n + 34 bytes.
  const std::size_t exact =
      kMaxMeasure - std::string(R"([[{"role":"user","content":""}],[]])").size();
  struct Case {
    const char* what;
    Json input;
    bool fits;
  };
  // Each limit is tested at its last allowed value and one above. A content of exact bytes brings
  // the measure to kMaxMeasure itself, which still fits.
  const Case cases[] = {
      {"96 messages", {{"messages", messages(96, 1)}, {"tools", tools(0)}}, true},
      {"97 messages", {{"messages", messages(97, 1)}, {"tools", tools(0)}}, false},
      {"40 tools", {{"messages", messages(1, 1)}, {"tools", tools(40)}}, true},
      {"41 tools", {{"messages", messages(1, 1)}, {"tools", tools(41)}}, false},
      {"48,000 bytes", {{"messages", messages(1, exact)}, {"tools", tools(0)}}, true},
      {"48,001 bytes", {{"messages", messages(1, exact + 1)}, {"tools", tools(0)}}, false},
  };
  for (const auto& c : cases) {
    auto round = read_turn_input(c.input);
    // Reading accepts rounds of any size used here; the limits are applied by estimate_turn.
    ASSERT_TRUE(round) << c.what;
    auto estimate = estimate_turn(*round, kPrices);
    EXPECT_EQ(estimate.has_value(), c.fits) << c.what;
    if (!c.fits) {
      EXPECT_EQ(estimate.error(), EstimateRefusal::TooLong) << c.what;
    }
  }
}

// An input is refused at its first problem, and the wording is compared in full. tool_call_id is
// demanded of the tool role, not of the user messages read above. The tools key must be there even
// when its list would be empty.
TEST(TurnRecords, InputsOfTheWrongShapeAreRefused) {
  struct Case {
    const char* input;
    const char* problem;
  };
  const Case cases[] = {
      {R"({"messages":[{"role":"developer","content":"x"}],"tools":[]})",
       "unknown variant `developer`, expected one of `system`, `user`, `assistant`, `tool`"},
      {R"({"messages":[{"content":"x"}],"tools":[]})", "missing field `role`"},
      {R"({"messages":[{"role":"user"}],"tools":[]})", "missing field `content`"},
      {R"({"messages":[{"role":"tool","content":"x"}],"tools":[]})",
       "missing field `tool_call_id`"},
      {R"({"messages":[{"role":"user","content":5}],"tools":[]})",
       "invalid type: integer `5`, expected a string"},
      {R"({"messages":[],"tools":[{"name":"a","description":"b"}]})",
       "missing field `inputSchema`"},
      {R"({"messages":[]})", "missing field `tools`"},
      {R"({"messages":[{"role":"assistant","content":"","tool_calls":[{"id":"c","type":"function"}]}],"tools":[]})",
       "missing field `function`"},
  };
  for (const auto& c : cases) {
    auto round = read_turn_input(Json::parse(c.input));
    // ASSERT guards the next line, since error() has a meaning only when there is no value.
    ASSERT_FALSE(round) << c.input;
    EXPECT_EQ(round.error(), c.problem) << c.input;
  }
}

}  // namespace
}  // namespace quillstead::companion::turn_records_test
