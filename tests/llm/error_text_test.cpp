/*
 * Checks what the author reads when a call fails, and how token usage is written out as JSON. The
 * text is chosen by the error's kind, with a silent service told apart from a lost connection, and
 * the caller passes in the service name.
 */
#include "llm/error_text.h"

#include <gtest/gtest.h>

namespace quillstead::ai::llm {
namespace {

TEST(LlmErrorText, OneTextPerKindWithTheServiceNamed) {
  struct Case {
    LlmError error;
    std::string_view provider;
    std::string text;
  };
  // Only a rejection shows its detail, with empty brackets when there is none. The details of
  // network and bad-reply errors are left out, so the key-like text in the first case does not
  // reach the author.
  const Case cases[] = {
      {LlmError::network("curl: timed out sk-1"), "OpenAI", "连不上 OpenAI，请检查网络后再试"},
      {LlmError::unanswered("no answer within 60000 ms"), "OpenAI", "OpenAI 没有回应，请稍后再试"},
      {LlmError::bad_key(), "DeepSeek", "DeepSeek 的 Key 不对，请检查配置"},
      {LlmError::no_balance(), "OpenAI", "OpenAI 账户余额不足"},
      {LlmError::rate_limited(), "DeepSeek", "DeepSeek 那边太忙，请稍后再试"},
      {LlmError::server(502), "DeepSeek", "DeepSeek 那边出错了，请稍后再试"},
      {LlmError::refused(), "OpenAI", "这部分内容被服务商拦下了，没整理成功"},
      {LlmError::bad_reply("回答不是 JSON：x"), "DeepSeek", "AI 的回答不完整，这部分没整理成功"},
      {LlmError::rejected("HTTP 403: forbidden"), "DeepSeek",
       "DeepSeek 拒绝了请求（HTTP 403: forbidden）"},
      {LlmError::rejected(""), "OpenAI", "OpenAI 拒绝了请求（）"},
      {LlmError::region(), "OpenAI", "OpenAI 不支持当前网络所在的地区，请检查网络或换用其他服务商"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe_llm_error(c.error, c.provider), c.text) << c.error.diagnostic();
}

// A service that was reached but kept silent is a network failure that is
// not tried again.
TEST(LlmErrorText, AnUnansweredCallIsANetworkFailureNotRetried) {
  const LlmError silent = LlmError::unanswered("no answer within 60000 ms");
  EXPECT_EQ(silent.kind(), LlmError::Kind::Network);
  EXPECT_FALSE(silent.transient());
  EXPECT_TRUE(LlmError::network("couldn't connect").transient());
  // The kind and the text are the same, so equality must also compare whether the service was
  // silent.
  EXPECT_NE(silent, LlmError::network("no answer within 60000 ms"));
}

TEST(LlmErrorText, UsageRecordKeepsItsMemberOrder) {
  EXPECT_EQ(serialize_token_usage({0, 12, 5}).dump(),
            R"({"cacheHit":0,"cacheMiss":12,"output":5})");
  // The largest count keeps its digits; passing through a double would round it, and a signed
  // number would turn negative.
  EXPECT_EQ(serialize_token_usage({UINT64_MAX, 1, 2}).dump(),
            R"({"cacheHit":18446744073709551615,"cacheMiss":1,"output":2})");
}

}  // namespace
}  // namespace quillstead::ai::llm
