// The structure requests' one road to the model: stops, edits in flight,
// cut-off answers and the token totals.
#include "structure/structure_call.h"

#include <gtest/gtest.h>

#include "llm/scripted_provider.h"

namespace quillstead::ai::structure::structure_call_test {
namespace {

using llm::LlmError;
using llm::TokenUsage;

// Owns everything the ModelAccess is built from. Members are initialised in declaration order, so
// access must stay below provider, stop and tokens; its lambda keeps the address of this object,
// so a run has to stay where it was built.
struct ScriptedRun {
  testing::ScriptedProvider provider;
  runtime::CancelFlag stop;
  bool current = true;
  RunTokens tokens;
  ModelAccess access{provider, stop, [this] { return current; }, tokens};
  llm::ChatRequest request{"系统", "用户", std::nullopt, 1024};

  TokenUsage totals() const {
    return {tokens.cache_hit.load(), tokens.cache_miss.load(), tokens.output.load()};
  }
};

TEST(StructureCall, AnswersTheTextAndCountsItsTokens) {
  ScriptedRun run;
  run.provider.queue_text("{\"stages\":[]}", false, {3, 5, 7});
  run.provider.queue_text("二", false, {1, 1, 1});
  auto first = check_structure_truncation(run.request, run.access);
  // The result has two layers: the outer one is false on an error, the inner one is empty when a
  // stop or an edit ended the call. Two dereferences reach the text.
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, "{\"stages\":[]}");
  ASSERT_TRUE(check_structure_truncation(run.request, run.access));
  // Both calls add to the same counters: 3 + 1, 5 + 1 and 7 + 1.
  EXPECT_EQ(run.totals(), (TokenUsage{4, 6, 8}));
  ASSERT_EQ(run.provider.requests().size(), 2u);
  EXPECT_EQ(run.provider.requests()[0].user, "用户");
}

// A stop or an edit before the call sends nothing; one while the request
// is in flight drops its answer, whose tokens were charged all the same.
TEST(StructureCall, AStopOrAnEditEndsTheCall) {
  for (bool in_flight : {false, true}) {
    for (bool stopped : {true, false}) {
      ScriptedRun run;
      run.provider.queue_text("{\"stages\":[]}", false, {0, 9, 2});
      const auto interrupt = [&run, stopped] {
        if (stopped)
          run.stop.raise();
        else
          run.current = false;
      };
      if (in_flight)
        run.provider.on_call = interrupt;
      else
        interrupt();
      auto got = check_structure_truncation(run.request, run.access);
      ASSERT_TRUE(got);
      EXPECT_FALSE(*got);
      EXPECT_EQ(run.provider.calls, in_flight ? 1 : 0);
      EXPECT_EQ(run.totals(), in_flight ? (TokenUsage{0, 9, 2}) : TokenUsage{});
    }
  }
}

TEST(StructureCall, ACutOffAnswerFailsEvenWhenItParses) {
  ScriptedRun run;
  // The JSON is complete and only the true flag marks it as cut off, so the failure cannot come
  // from parsing. The tokens are counted even though the answer is refused.
  run.provider.queue_text("{\"stages\":[]}", true, {0, 4, 1024});
  auto got = check_structure_truncation(run.request, run.access);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), LlmError::bad_reply("章节结构回答被截断"));
  EXPECT_EQ(run.totals(), (TokenUsage{0, 4, 1024}));
}

TEST(StructureCall, ProviderFailuresPassThrough) {
  ScriptedRun run;
  run.provider.queue_failure(LlmError::server(503));
  auto got = check_structure_truncation(run.request, run.access);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), LlmError::server(503));
  // A provider failure adds no usage, so the totals stay at zero.
  EXPECT_EQ(run.totals(), TokenUsage{});
}

}  // namespace
}  // namespace quillstead::ai::structure::structure_call_test
