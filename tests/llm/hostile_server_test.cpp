// A model server that misbehaves on purpose, against the real client over
// TLS: what the author is shown must be true, the text kept must stay within
// what the request asked for, and no call may wait without end.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "json/value.h"
#include "llm/chat_fixture.h"
#include "llm/error_text.h"
#include "llm/providers.h"
#include "llm/stream.h"

namespace quillstead::ai::llm {
namespace {

using json::Json;
using testing::ChatFixture;
using testing::frame;
using testing::sse_reply;

constexpr std::string_view kIncomplete = "AI 的回答不完整，这部分没整理成功";
constexpr std::string_view kNoAnswer = "DeepSeek 没有回应，请稍后再试";

std::string times(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// One chunk of events sent over and over, then maybe more chunks.
Json repeated(const std::string& chunk, std::uint64_t repeat, std::vector<std::string> after = {}) {
  Json reply = sse_reply(after);
  Json first = Json::object();
  first["data"] = chunk;
  first["repeat"] = repeat;
  reply["chunks"].insert(reply["chunks"].begin(), std::move(first));
  return reply;
}

Json silent() { return {{"delayMs", 600'000}, {"body", "too late"}}; }

enum class Call { Stream, ChatWithRetry, ToolRound };

TEST(HostileModelServer, AnswersTrueWithinBoundsOfTextAndTime) {
  using K = LlmError::Kind;
  struct Case {
    const char* name;
    Call call;
    Json replies;
    K kind;
    std::string detail;  // empty: any
    std::string_view shown;
    std::size_t most_requests;
  };
  const std::string some_text = times(frame("字字字字"), 64);
  const std::string no_text = times(R"(data: {"choices":[{"delta":{"content":""}}]})"
                                    "\n\n",
                                    64);
  Json html = {{"headers", {{"Content-Type", "text/html; charset=utf-8"}}},
               {"body", "<!DOCTYPE html>\n<html><body><h1>Welcome</h1></body></html>\n"}};
  const std::vector<Case> cases = {
      {"an endless stream of text", Call::Stream, repeated(some_text, 100'000'000), K::BadReply,
       "续写的回复太长", kIncomplete, 1},
      {"8 MiB of text, then [DONE]", Call::Stream,
       repeated(frame(std::string(1024, 'x')), 8192, {"data: [DONE]\n\n"}), K::BadReply,
       "续写的回复太长", kIncomplete, 1},
      {"endless events without text", Call::Stream, repeated(no_text, 100'000'000), K::BadReply,
       "续写的回复太长", kIncomplete, 1},
      {"a stream that never starts",
       Call::Stream,
       {silent(), silent(), silent()},
       K::Network,
       "续写连接中断",
       kNoAnswer,
       1},
      {"a chat that never starts",
       Call::ChatWithRetry,
       {silent(), silent(), silent(), silent()},
       K::Network,
       "",
       kNoAnswer,
       1},
      {"an HTML page to a stream request",
       Call::Stream,
       {html},
       K::BadReply,
       "续写未完整接收",
       kIncomplete,
       1},
      {"a whole JSON answer to a stream request",
       Call::Stream,
       {{{"chat", {{"content", "好"}}}}},
       K::BadReply,
       "续写未完整接收",
       kIncomplete,
       1},
      {"a whole answer far longer than asked for",
       Call::ChatWithRetry,
       {{{"chat", {{"content", std::string(1 << 20, 'x')}}}}},
       K::BadReply,
       std::string(kChatTooLong),
       kIncomplete,
       1},
  };
  for (const auto& c : cases) {
    ChatFixture fx;
    HttpClientSettings settings{fx.server().base_url(), fx.ca_file()};
    // Retries are what a short budget cuts; the megabytes a cap needs to see
    // took over 10 s on a machine at load 50 under the sanitizers.
    const auto budget = std::chrono::seconds(c.kind == K::Network ? 3 : 30);
    settings.total_timeout = budget + std::chrono::seconds(3);
    settings.first_byte_timeout = std::chrono::seconds(1);
    settings.idle_timeout = std::chrono::seconds(1);
    settings.call_budget = budget;
    fx.parts().client = HttpClient::create(settings).value();
    fx.script(c.replies);

    const ChatRequest request{"系统", "用户", std::nullopt, 256};
    std::size_t delivered = 0;
    auto on_delta = std::make_shared<std::function<void(std::string_view)>>(
        [&](std::string_view piece) { delivered += piece.size(); });
    const auto start = std::chrono::steady_clock::now();
    const auto result = c.call == Call::Stream
                            ? chat_stream(fx.parts(), request, on_delta, CallContext{})
                            : chat_with_retry(fx.parts(), request, CallContext{});
    const auto took = std::chrono::steady_clock::now() - start;

    // 256 tokens are a few hundred characters; a little more is kept, never megabytes.
    EXPECT_LE(delivered, reply_byte_cap(request.max_tokens)) << c.name;
    EXPECT_LE(delivered, std::size_t{64 * 1024}) << c.name;
    EXPECT_LE(fx.server().requests().size(), c.most_requests) << c.name;
    // Within the call budget and some slack, far below a whole-request limit per attempt.
    EXPECT_LT(took, budget + std::chrono::seconds(2)) << c.name;
    if (result.has_value()) {
      ADD_FAILURE() << c.name << ": answered with " << result->text.size() << " bytes";
      continue;
    }
    EXPECT_EQ(result.error().kind(), c.kind) << c.name << " " << result.error().diagnostic();
    if (!c.detail.empty()) {
      EXPECT_EQ(result.error().detail(), c.detail) << c.name;
    }
    EXPECT_EQ(describe_llm_error(result.error(), "DeepSeek"), c.shown) << c.name;
  }
}

// A service that takes the request and then sends nothing, or the head and
// nothing more, or a byte now and then after the head: the call ends at the
// limit that catches it, long before the whole-request limit, without
// sending the request again, and the author is told that the service did
// not answer, also by the companion's tool round. An answer that comes at an honest pace under the
// same limits is read whole.
TEST(HostileModelServer, SilenceAndADripEndTheCallAtTheFirstByteLimit) {
  constexpr auto kLimit = std::chrono::milliseconds(300);
  // The whole-request limit: a call that ends well before it was ended by the
  // first-byte or idle limit, however loaded the machine is.
  constexpr auto kWhole = std::chrono::seconds(60);
  const Json head = {{"Content-Type", "application/json"}};
  struct Case {
    const char* name;
    Json reply;
  };
  const std::vector<Case> cases = {
      {"silent after the request", silent()},
      {"the head, then silence",
       {{"headers", head}, {"chunks", {{{"data", "{"}, {"delayMs", 600'000}}}}}},
      {"a byte every 50 ms",
       {{"headers", head},
        {"chunks", {{{"data", " "}, {"delayMs", 50}, {"repeat", 100'000'000}}}}}},
  };
  for (const auto& c : cases) {
    for (Call call : {Call::ChatWithRetry, Call::Stream, Call::ToolRound}) {
      const std::string name = std::string(c.name) + (call == Call::Stream      ? ", streamed"
                                                      : call == Call::ToolRound ? ", a tool round"
                                                                                : "");
      ChatFixture fx;
      HttpClientSettings settings{fx.server().base_url(), fx.ca_file()};
      settings.total_timeout = kWhole;
      settings.call_budget = kWhole;
      settings.first_byte_timeout = kLimit;
      settings.idle_timeout = kLimit;
      settings.low_speed_window = kLimit;
      settings.low_speed_bytes = 64;
      fx.parts().client = HttpClient::create(settings).value();
      fx.script(Json::array({c.reply, c.reply, c.reply, c.reply}));

      const ChatRequest request{"系统", "用户", std::nullopt, 256};
      const auto start = std::chrono::steady_clock::now();
      const auto result = [&]() -> LlmResult<std::monostate> {
        auto failed = [](const LlmError& error) { return std::unexpected(error); };
        if (call == Call::ToolRound) {
          auto round = DeepSeekProvider(fx.parts())
                           .tool_round(ToolRound{{UserMessage{"用户"}}, {}, 256}, CallContext{});
          return round ? LlmResult<std::monostate>() : failed(round.error());
        }
        auto chat = call == Call::Stream ? chat_stream(fx.parts(), request, {}, CallContext{})
                                         : chat_with_retry(fx.parts(), request, CallContext{});
        return chat ? LlmResult<std::monostate>() : failed(chat.error());
      }();
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_EQ(fx.server().requests().size(), 1u) << name;
      EXPECT_TRUE(fx.waits().empty()) << name;
      EXPECT_LT(took, kWhole / 2) << name;
      ASSERT_FALSE(result.has_value()) << name;
      EXPECT_EQ(result.error().kind(), LlmError::Kind::Network) << name;
      EXPECT_TRUE(result.error().is_unanswered()) << name << " " << result.error().diagnostic();
      EXPECT_EQ(describe_llm_error(result.error(), "DeepSeek"), kNoAnswer) << name;
      if (call == Call::Stream) {
        EXPECT_EQ(result.error().detail(), "续写连接中断") << name;
      }
    }
  }

  // An honest pace: gaps a tenth of the limits, so a loaded machine's delays
  // do not reach them, and a stream that outlasts three windows.
  constexpr auto kHonestLimit = std::chrono::seconds(1);
  ChatFixture fx;
  HttpClientSettings settings{fx.server().base_url(), fx.ca_file()};
  settings.first_byte_timeout = kHonestLimit;
  settings.idle_timeout = kHonestLimit;
  settings.low_speed_window = kHonestLimit;
  settings.low_speed_bytes = 64;
  fx.parts().client = HttpClient::create(settings).value();
  // Thirty events 100 ms apart, about 50 bytes each.
  std::vector<std::string> pieces;
  std::string all;
  for (int i = 0; i < 30; ++i) {
    pieces.push_back(i % 2 ? "二" : "一");
    all += pieces.back();
  }
  fx.script({{{"delayMs", 150}, {"chat", {{"content", "好"}}}},
             {{"stream", {{"pieces", pieces}, {"delayMs", 100}}}}});
  const ChatRequest request{"系统", "用户", std::nullopt, 256};
  const auto whole = chat_with_retry(fx.parts(), request, CallContext{});
  ASSERT_TRUE(whole.has_value()) << whole.error().diagnostic();
  EXPECT_EQ(whole->text, "好");
  const auto streamed = chat_stream(fx.parts(), request, {}, CallContext{});
  ASSERT_TRUE(streamed.has_value()) << streamed.error().diagnostic();
  EXPECT_EQ(streamed->text, all);
  EXPECT_EQ(fx.server().requests().size(), 2u);
}

// The cap lets an answer of exactly its size through, streamed or whole, and
// refuses one byte more.
TEST(HostileModelServer, AnAnswerOfExactlyTheCapPasses) {
  const ChatRequest request{"系统", "用户", std::nullopt, 10};
  const std::size_t cap = reply_byte_cap(request.max_tokens);
  ASSERT_EQ(cap % 1024, 320u);
  for (std::size_t size : {cap, cap + 1}) {
    const std::string text = std::string(cap / 1024 * 1024, 'x') + std::string(size % 1024, 'y');
    std::vector<std::string> events;
    for (std::size_t at = 0; at < text.size(); at += 1024)
      events.push_back(frame(text.substr(at, 1024)));
    events.push_back("data: [DONE]\n\n");
    for (Call call : {Call::Stream, Call::ChatWithRetry}) {
      ChatFixture fx;
      fx.script(call == Call::Stream ? sse_reply(events) : Json{{"chat", {{"content", text}}}});
      const auto result = call == Call::Stream
                              ? chat_stream(fx.parts(), request, {}, CallContext{})
                              : chat_with_retry(fx.parts(), request, CallContext{});
      if (size == cap) {
        ASSERT_TRUE(result.has_value()) << size << " " << result.error().diagnostic();
        EXPECT_EQ(result->text, text);
      } else {
        ASSERT_FALSE(result.has_value()) << size;
        EXPECT_EQ(result.error().kind(), LlmError::Kind::BadReply);
      }
    }
  }
}

}  // namespace
}  // namespace quillstead::ai::llm
