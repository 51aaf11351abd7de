// The answers of the companion's session commands, written in their
// declared order.
#include "commands/vidozod/turn_answers.h"

#include <gtest/gtest.h>

#include <optional>

#include "json/value.h"

namespace quillstead::commands::vidozod::turn_answers_test {
namespace {

// Comparing text rather than parsed objects pins the key order. It also fixes the number form, 0
// becoming 0.0, and shows the flat call c1, find, {} nested under function.
TEST(TurnAnswers, TheAnswerIsWrittenInItsDeclaredOrder) {
  ai::llm::ToolRoundAnswer reply{"", {{"c1", "function", {"find", "{}"}}}, {0, 12, 5}, false};
  EXPECT_EQ(
      json::compact_text(turn_answer_json({1, 0.00644, 0, 1}, reply, std::nullopt, false)),
      R"({"balance":{"id":1,"spentYuan":0.00644,"estimatedYuan":0.0,"limitYuan":1.0},)"
      R"("reply":{"content":"","tool_calls":[{"id":"c1","type":"function","function":)"
      R"({"name":"find","arguments":"{}"}}],"usage":{"cacheHit":0,"cacheMiss":12,"output":5},)"
      R"("truncated":false},"error":null,"budgetExceeded":false})");
  // A turn refused for its budget has neither reply nor error; both keys stay, as null, and
  // budgetExceeded alone tells why.
  EXPECT_EQ(json::compact_text(turn_answer_json({2, 0.99, 0, 1}, std::nullopt, std::nullopt, true)),
            R"({"balance":{"id":2,"spentYuan":0.99,"estimatedYuan":0.0,"limitYuan":1.0},)"
            R"("reply":null,"error":null,"budgetExceeded":true})");
}

}  // namespace
}  // namespace quillstead::commands::vidozod::turn_answers_test
