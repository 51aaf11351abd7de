/*
 * Checks how a chat request with tools is written and how its reply is read back. The write test
 * compares whole bodies byte for byte. The others pass a status and body through read(), which
 * collects both the returned answer and the token usage reported through the callback. The two are
 * kept apart because usage can be reported for a round that ends in an error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "llm/chat.h"
#include "llm/tools.h"

namespace quillstead::ai::llm::tool_round_test {
namespace {

// Planted in reply bodies below, so the expected texts show the hidden-credential marker wherever
// this string stood.
constexpr std::string_view kKey = "sk-secret-777";

struct Read {
  std::vector<TokenUsage> reported;
  // Starts as an error, so a test cannot see a success that read_tool_round_answer did not return.
  LlmResult<ToolRoundAnswer> result = std::unexpected(LlmError::network("unset"));
};

Read read(std::string_view body, std::uint16_t status = 200, bool openai = false) {
  Read out;
  CallContext ctx;
  // Captures out by reference, so the callback may run only while this function does; ctx ends
  // with it.
  ctx.on_usage = [&](const TokenUsage& u) { out.reported.push_back(u); };
  out.result = read_tool_round_answer(status, body, kKey,
                                      openai ? &map_openai_error : &map_deepseek_error, ctx);
  return out;
}

// The arguments are raw JSON pasted in unescaped: a finish reason brings its own quotes, and
// "null" gives a JSON null.
std::string completion(
    const std::string& message, const std::string& finish = R"("stop")",
    const std::string& usage = R"({"prompt_tokens":500,"completion_tokens":20})") {
  return R"({"choices":[{"message":)" + message + R"(,"finish_reason":)" + finish +
         R"(}],"usage":)" + usage + "}";
}

// Object keys come out in alphabetical order, even inside the tool schema, which was parsed with
// type before properties. Empty assistant content is still written, while an empty call list
// leaves tool_calls out. The call's arguments stay one JSON string with escaped quotes.
TEST(ToolRound, BodyBytesForBothServices) {
  ToolRound round;
  round.messages = {
      SystemMessage{"你是助手"},
      UserMessage{"找\"林\""},
      AssistantMessage{"", {{"c1", "function", {"search", R"({"q":"林"})"}}}},
      AssistantMessage{"好", {}},
      ToolResultMessage{"c1", "第3章"},
  };
  round.tools = {{"search", "搜书", nlohmann::json::parse(R"({"type":"object","properties":{}})")}};
  round.max_tokens = 1024;
  EXPECT_EQ(
      write_body(tool_round_body(round, "deepseek-flash", false)),
      R"({"max_tokens":1024,"messages":[{"content":"你是助手","role":"system"},)"
      R"({"content":"找\"林\"","role":"user"},{"content":"","role":"assistant","tool_calls":)"
      R"([{"function":{"arguments":"{\"q\":\"林\"}","name":"search"},"id":"c1","type":"function"}]},)"
      R"({"content":"好","role":"assistant"},{"content":"第3章","role":"tool","tool_call_id":"c1"}],)"
      R"("model":"deepseek-flash","temperature":0,"thinking":{"type":"disabled"},"tool_choice":"auto",)"
      R"("tools":[{"function":{"description":"搜书","name":"search","parameters":)"
      R"({"properties":{},"type":"object"}},"type":"function"}]})");
  // Keeps the system message alone. With the last argument true the limit is named
  // max_completion_tokens, temperature and thinking are absent, and an empty tool list is still
  // written as [].
  round.messages.resize(1);
  round.tools.clear();
  EXPECT_EQ(write_body(tool_round_body(round, "gpt-5.4-mini", true)),
            R"({"max_completion_tokens":1024,"messages":[{"content":"你是助手","role":"system"}],)"
            R"("model":"gpt-5.4-mini","tool_choice":"auto","tools":[]})");
}

TEST(ToolRound, TwoCallsComeBackInOrderWithTheKeyHidden) {
  auto r = read(completion(
      R"({"content":null,"tool_calls":[)"
      R"({"id":"a","type":"function","function":{"name":"find","arguments":"{\"k\":\"sk-secret-777\"}"}},)"
      R"({"id":"b","type":"function","function":{"name":"read","arguments":"{}"}}]})",
      R"("tool_calls")"));
  ASSERT_TRUE(r.result) << r.result.error().diagnostic();
  EXPECT_EQ(r.result->content, "");
  ASSERT_EQ(r.result->tool_calls.size(), 2u);
  EXPECT_EQ(r.result->tool_calls[0],
            (ToolCall{"a", "function", {"find", R"({"k":"[已隐藏凭据]"})"}}));
  EXPECT_EQ(r.result->tool_calls[1], (ToolCall{"b", "function", {"read", "{}"}}));
  // Without cache counts the hit part is 0 and all 500 prompt tokens land in the second number.
  EXPECT_EQ(r.result->usage, (TokenUsage{0, 500, 20}));
  EXPECT_FALSE(r.result->truncated);
  EXPECT_EQ(r.reported, std::vector<TokenUsage>{(TokenUsage{0, 500, 20})});
}

TEST(ToolRound, CutAndRefusedAnswersDropTheirCalls) {
  const std::string call =
      R"([{"id":"a","type":"function","function":{"name":"f","arguments":"{}"}}])";
  struct Case {
    std::string message, finish;
    std::string content;
    bool truncated;
  };
  // A reply cut by length keeps its text and is flagged truncated. A filtered one, or one with a
  // refusal member, even an empty one under a normal stop, has its text replaced by a fixed
  // sentence. The calls are dropped in all three.
  const Case cases[] = {
      {R"({"content":"写到一半 sk-secret-777","tool_calls":)" + call + "}", R"("length")",
       "写到一半 [已隐藏凭据]", true},
      {R"({"content":"x","tool_calls":)" + call + "}", R"("content_filter")",
       "服务商未能回答这条消息。", false},
      {R"({"content":"x","refusal":"","tool_calls":)" + call + "}", R"("stop")",
       "服务商未能回答这条消息。", false},
  };
  for (const auto& c : cases) {
    auto r = read(completion(c.message, c.finish));
    ASSERT_TRUE(r.result) << c.message;
    EXPECT_EQ(r.result->content, c.content);
    EXPECT_TRUE(r.result->tool_calls.empty()) << c.message;
    EXPECT_EQ(r.result->truncated, c.truncated) << c.message;
  }
}

// The cache counts give 6 and 4 although prompt_tokens says 9, so the total is not used to correct
// them. The unknown member extra is ignored.
TEST(ToolRound, LastChoiceIsUsedAndDeepSeekCacheCountsWin) {
  auto r = read(R"({"choices":[{"message":{"content":"一"},"finish_reason":"stop"},)"
                R"({"message":{"content":"二"},"finish_reason":"stop"}],)"
                R"("usage":{"prompt_tokens":9,"completion_tokens":3,)"
                R"("prompt_cache_hit_tokens":6,"prompt_cache_miss_tokens":4},"extra":1})");
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.result->content, "二");
  EXPECT_EQ(r.result->usage, (TokenUsage{6, 4, 3}));
}

TEST(ToolRound, MalformedAnswersFailWithTheirTexts) {
  const std::string ok_message = R"({"content":"x"})";
  // Empty choices alone are a format error because usage is missing too; with usage present the
  // same list means no content. Duplicate keys, trailing text, a null finish reason and a call
  // without an id also count as bad format. The tool type is case sensitive, so "Function" is
  // unknown.
  const std::pair<std::string, std::string> cases[] = {
      {completion(ok_message, "null"), "vu的回复或用量格式不正确"},
      {R"({"choices":[]})", "vu的回复或用量格式不正确"},
      {R"({"choices":[{"finish_reason":"stop"}],"usage":{"prompt_tokens":1}})",
       "vu的回复或用量格式不正确"},
      {completion(R"({"tool_calls":[{"type":"function","function":{"name":"f","arguments":""}}]})"),
       "vu的回复或用量格式不正确"},
      {completion(ok_message) + " x", "vu的回复或用量格式不正确"},
      {R"({"choices":[],"choices":[],"usage":{}})", "vu的回复或用量格式不正确"},
      {"not json", "vu的回复或用量格式不正确"},
      {R"({"choices":[],"usage":{"prompt_tokens":5}})", "vu的回复没有内容"},
      {completion(ok_message, R"("stop")", R"({"prompt_tokens":0,"completion_tokens":7})"),
       "服务商未返回vu的输入用量"},
      {completion(
           R"({"tool_calls":[{"id":"a","type":"Function","function":{"name":"f","arguments":""}}]})"),
       "vu返回了未知的工具类型"},
      {std::string(kMaxToolRoundBody + 1, ' '), "vu的回复太长"},
  };
  for (const auto& [body, text] : cases) {
    auto r = read(body);
    ASSERT_FALSE(r.result) << body.substr(0, 200);
    EXPECT_EQ(r.result.error(), LlmError::bad_reply(text)) << body.substr(0, 200);
  }
}

// Usage is reported before the checks that fail here: the missing prompt count reads as 0, giving
// {0, 0, 7}, and an unknown tool type still reports its 500 and 20.
TEST(ToolRound, ChargedOutputIsReportedEvenWhenTheRoundFails) {
  auto r = read(completion(R"({"content":"x"})", R"("stop")", R"({"completion_tokens":7})"));
  ASSERT_FALSE(r.result);
  EXPECT_EQ(r.reported, std::vector<TokenUsage>{(TokenUsage{0, 0, 7})});
  auto unknown = read(completion(
      R"({"tool_calls":[{"id":"a","type":"tool","function":{"name":"f","arguments":""}}]})"));
  ASSERT_FALSE(unknown.result);
  EXPECT_EQ(unknown.reported, std::vector<TokenUsage>{(TokenUsage{0, 500, 20})});
}

TEST(ToolRound, ErrorStatusesReachTheMappingWithTheKeyHidden) {
  auto limited =
      read(R"({"error":{"code":"insufficient_quota","key":"sk-secret-777"}})", 429, true);
  EXPECT_EQ(limited.result.error(), LlmError::no_balance());
  auto rejected = read("bad key sk-secret-777 \xff", 418);
  // The invalid byte \xff becomes U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_EQ(rejected.result.error(),
            LlmError::rejected("HTTP 418: bad key [已隐藏凭据] \xEF\xBF\xBD"));
  EXPECT_TRUE(rejected.reported.empty());
  // Size is checked ahead of the status: one byte over the limit is too long even for a 500, while
  // a body of exactly the limit reaches the status mapping.
  EXPECT_EQ(read(std::string(kMaxToolRoundBody + 1, 'x'), 500).result.error(),
            LlmError::bad_reply("vu的回复太长"));
  EXPECT_EQ(read(std::string(kMaxToolRoundBody, 'x'), 500).result.error(), LlmError::server(500));
}

}  // namespace
}  // namespace quillstead::ai::llm::tool_round_test
