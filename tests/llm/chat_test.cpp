/*
 * Tests the chat client in two layers. The separate steps come first, called directly on literal
 * input: pricing, writing the body, reading usage, mapping a failed status, hiding the key and
 * decoding text. Then send_chat runs against a fake server over real TLS, and chat_with_retry
 * repeats such a call depending on the kind of error it gets. Replies must be scripted before the
 * call that uses them. ChatFixture records the waits between tries, so the retry schedule is
 * compared as numbers without sleeping.
 */
#include "llm/chat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "json/value.h"
#include "llm/chat_fixture.h"

namespace quillstead::ai::llm {
namespace {

using json::Json;
using testing::ChatFixture;
using testing::closing;
using testing::json_reply;
using testing::no_response;

TEST(LlmProviderRecords, NamesPricesCostAndDiagnostics) {
  EXPECT_EQ(display_name(Service::DeepSeek), "DeepSeek");
  EXPECT_EQ(display_name(Service::OpenAi), "OpenAI");
  EXPECT_EQ(prices_of(Service::DeepSeek), (PriceTriple{40, 2000, 8000}));
  EXPECT_EQ(prices_of(Service::OpenAi), (PriceTriple{540, 5400, 32400}));
  // Prices are per token, in the order cache hit, cache miss, output: 1000 * 40 + 2000 * 2000 +
  // 500 * 8000.
  EXPECT_EQ(cost_of({1000, 2000, 500}, prices_of(Service::DeepSeek)), 8'040'000u);
  // Three times half the range overflows 64 bits; the cost stays at the maximum instead of
  // wrapping to a small amount.
  EXPECT_EQ(cost_of({UINT64_MAX / 2, 0, 0}, {3, 0, 0}), UINT64_MAX);

  EXPECT_EQ(LlmError::server(503).diagnostic(), "Server(503)");
  EXPECT_EQ(LlmError::bad_key().diagnostic(), "BadKey");
  EXPECT_EQ(LlmError::region().diagnostic(), "Region");
  EXPECT_EQ(LlmError::rejected("HTTP 404: x").diagnostic(), "Rejected(\"HTTP 404: x\")");
  EXPECT_EQ(LlmError::network("a\"b\\c\n").diagnostic(), "Network(\"a\\\"b\\\\c\\u000a\")");
}

TEST(ChatBodies, WrittenInKeyOrderWithTheTemperatureRule) {
  // With no temperature given, the DeepSeek body still carries one, written as 0. Keys come out in
  // alphabetical order, so the whole text can be compared.
  ChatRequest request{"S", "U", std::nullopt, 1024};
  EXPECT_EQ(write_body(deepseek_chat_body("deepseek-flash", request)),
            R"({"max_tokens":1024,"messages":[{"content":"S","role":"system"},)"
            R"({"content":"U","role":"user"}],"model":"deepseek-flash",)"
            R"("response_format":{"type":"json_object"},"temperature":0,)"
            R"("thinking":{"type":"disabled"}})");
  struct Case {
    std::optional<float> temperature;
    std::string written;
  };
  // The float is widened to double before it is written, so 0.2f shows its inexact value while
  // 0.5f is exact. JSON has no infinity or NaN; both become null.
  for (const Case& c :
       {Case{0.2f, "0.20000000298023224"}, Case{0.3f, "0.30000001192092896"}, Case{0.5f, "0.5"},
        Case{std::numeric_limits<float>::infinity(), "null"}, Case{std::nanf(""), "null"}}) {
    request.temperature = c.temperature;
    const std::string body = write_body(deepseek_chat_body("m", request));
    EXPECT_NE(body.find("\"temperature\":" + c.written + ","), std::string::npos) << body;
  }
  request = {"系统\"\n", "用户", 0.7f, 77};
  // The OpenAI body names its limit max_completion_tokens and leaves the temperature out, even
  // though the request sets 0.7.
  EXPECT_EQ(write_body(openai_chat_body("gpt-5.4-mini", request)),
            R"({"max_completion_tokens":77,"messages":[{"content":"系统\"\n","role":"system"},)"
            R"({"content":"用户","role":"user"}],"model":"gpt-5.4-mini",)"
            R"("response_format":{"type":"json_object"}})");
}

TEST(ChatUsage, TheUsageRuleForBothForms) {
  struct Case {
    const char* usage;
    TokenUsage expected;
  };
  // Expected values are hit, miss, output. The hit and miss counts are taken as sent when both are
  // numbers; otherwise the miss is prompt_tokens less cached_tokens. A cached count of 1200 out of
  // 1000 is cut to 1000, which keeps the miss at 0. A null miss count drops the pair, so the hit
  // count of 4 is ignored and the 10 prompt tokens count as missed.
  for (
      const Case& c : {
          Case{
              R"({"prompt_tokens":1000,"completion_tokens":50,"prompt_cache_hit_tokens":600,"prompt_cache_miss_tokens":400})",
              {600, 400, 50}},
          Case{
              R"({"prompt_tokens":1000,"completion_tokens":50,"prompt_tokens_details":{"cached_tokens":1200}})",
              {1000, 0, 50}},
          Case{
              R"({"prompt_tokens":1000,"completion_tokens":50,"prompt_tokens_details":{"cached_tokens":300}})",
              {300, 700, 50}},
          Case{R"({"prompt_tokens":1000,"completion_tokens":50})", {0, 1000, 50}},
          Case{
              R"({"prompt_tokens":10,"prompt_cache_hit_tokens":4,"prompt_cache_miss_tokens":null})",
              {0, 10, 0}},
          Case{"null", {0, 0, 0}},
      }) {
    const auto json = nlohmann::json::parse(c.usage);
    EXPECT_EQ(usage_from_json(&json).value(), c.expected) << c.usage;
  }
  EXPECT_EQ(usage_from_json(nullptr).value(), TokenUsage{});
  // A count that is present must be a non-negative whole number. Null is an error here, unlike the
  // null miss count above.
  for (const char* bad :
       {R"({"prompt_tokens":null})", R"({"prompt_tokens":-1})", R"({"completion_tokens":1.5})",
        R"({"prompt_tokens":"3"})", R"({"prompt_tokens_details":{"cached_tokens":null}})"}) {
    const auto json = nlohmann::json::parse(bad);
    EXPECT_FALSE(usage_from_json(&json).has_value()) << bad;
  }
}

TEST(ChatErrorMapping, BothServicesStatusAndBodyRules) {
  using K = LlmError::Kind;
  struct Case {
    Service service;
    std::uint16_t status;
    std::string body;
    K kind;
  };
  // The same words can differ by service: insufficient_quota turns a 429 into NoBalance for OpenAI
  // but leaves it RateLimited for DeepSeek. Matching is case-sensitive, as the cases that differ
  // only in capitals show.
  for (const Case& c : {
           Case{Service::DeepSeek, 401, "", K::BadKey},
           Case{Service::DeepSeek, 402, "", K::NoBalance},
           Case{Service::DeepSeek, 429, "insufficient_quota", K::RateLimited},
           Case{Service::OpenAi, 429, R"({"code":"insufficient_quota"})", K::NoBalance},
           Case{Service::OpenAi, 429, "usage_limit_exceeded", K::NoBalance},
           Case{Service::OpenAi, 429, "slow down", K::RateLimited},
           Case{Service::DeepSeek, 599, "", K::Server},
           Case{Service::DeepSeek, 400, "Content Exists Risk", K::Refused},
           Case{Service::DeepSeek, 400, "content exists risk", K::Rejected},
           Case{Service::OpenAi, 400, "content_policy_violation", K::Refused},
           Case{Service::OpenAi, 400, "content_filter", K::Refused},
           Case{Service::OpenAi, 403, "unsupported_country", K::Region},
           Case{Service::OpenAi, 403, "Country, Region, or Territory not supported", K::Region},
           Case{Service::OpenAi, 403, "Unsupported_country", K::Rejected},
           Case{Service::DeepSeek, 403, "unsupported_country", K::Rejected},
           Case{Service::OpenAi, 204, "", K::Rejected},
       }) {
    EXPECT_EQ(error_mapping_of(c.service)(c.status, c.body).kind(), c.kind)
        << display_name(c.service) << " " << c.status << " " << c.body;
  }
  std::string long_body;
  for (int i = 0; i < 1000; ++i) long_body += "字";
  // The detail keeps 300 characters, not 300 bytes. This character takes 3 bytes in UTF-8, so 900
  // bytes remain and the cut falls between characters.
  const auto rejected = map_deepseek_error(418, long_body);
  ASSERT_EQ(rejected.kind(), K::Rejected);
  EXPECT_EQ(rejected.detail(), "HTTP 418: " + long_body.substr(0, 300 * 3));
  EXPECT_EQ(map_openai_error(502, "").status(), 502);
}

TEST(ChatRedaction, BareAndJsonEscapedKeys) {
  const std::string key = ChatFixture::kKey;  // holds double quotes
  EXPECT_EQ(redact_credentials("a " + key + " b " + key, key), "a [已隐藏凭据] b [已隐藏凭据]");
  // Inside JSON the key's quotes have backslashes before them, so a search for the bare key alone
  // would miss it.
  EXPECT_EQ(redact_credentials(R"({"m":"sk-test-\"quoted\"-key bad"})", key),
            R"({"m":"[已隐藏凭据] bad"})");
  EXPECT_EQ(redact_credentials("keep sk-test", ""), "keep sk-test");
  // Matches do not overlap: the four letters hold the key twice, not three times.
  EXPECT_EQ(redact_credentials("aaaa", "aa"), "[已隐藏凭据][已隐藏凭据]");
}

TEST(ChatBodyDecoding, CharsetByteOrderMarkAndRepair) {
  EXPECT_EQ(decode_body("\xE4\xBD\xA0\xFF", "application/json"), "你\xEF\xBF\xBD");
  EXPECT_EQ(decode_body("caf\xE9", "text/plain; charset=ISO-8859-1"), "café");
  // The byte order mark wins over the charset in the header and is removed. Read as ISO-8859-1 it
  // would leave three stray characters before the text.
  EXPECT_EQ(decode_body("\xEF\xBB\xBFok", "text/plain; charset=ISO-8859-1"), "ok");
  // UTF-16 little-endian, known by its mark alone since no content type is given. The length is
  // passed because the text holds zero bytes, where a plain literal would end.
  EXPECT_EQ(decode_body(std::string("\xFF\xFEo\0k\0", 6), ""), "ok");
  EXPECT_EQ(decode_body("ok", "text/plain; charset=no-such-set"), "ok");
}

// The key's quotes are escaped for JSON, so after parsing the content holds the bare key, which
// must come out redacted. The finish reason makes the answer truncated, and the usage reads as 2
// hit, 10 missed, 5 output.
const char* kAnswer =
    R"({"choices":[{"message":{"content":"你好 sk-test-\"quoted\"-key"},"finish_reason":"length"}],)"
    R"("usage":{"prompt_tokens":12,"completion_tokens":5,"prompt_cache_hit_tokens":2,"prompt_cache_miss_tokens":10}})";

TEST(ChatExchange, SendsTheBodyAndHeadersAndReadsTheAnswer) {
  for (Service service : {Service::DeepSeek, Service::OpenAi}) {
    ChatFixture fx(service);
    fx.script(json_reply(200, kAnswer));
    std::vector<TokenUsage> booked;
    CallContext ctx{{}, [&](const TokenUsage& u) { booked.push_back(u); }};
    const ChatRequest request{"系统", "用户", 0.2f, 64};
    auto answer = send_chat(fx.parts(), request, ctx);
    ASSERT_TRUE(answer.has_value()) << answer.error().diagnostic();
    EXPECT_EQ(answer->text, "你好 [已隐藏凭据]");
    EXPECT_TRUE(answer->truncated);
    EXPECT_EQ(answer->usage, (TokenUsage{2, 10, 5}));
    EXPECT_EQ(booked, std::vector<TokenUsage>{answer->usage});

    const auto requests = fx.server().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, chat_endpoint(service));
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + std::string(ChatFixture::kKey));
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body, write_body(chat_body(fx.parts(), request)));
  }
}

TEST(ChatExchange, FailuresOfTheAnswer) {
  using K = LlmError::Kind;
  const std::string key = ChatFixture::kKey;
  const std::string escaped = R"(sk-test-\"quoted\"-key)";
  struct Case {
    Json reply;
    K kind;
    std::string detail;  // empty: not checked
    bool booked;
  };
  const std::string usage = R"("usage":{"prompt_tokens":7,"completion_tokens":3})";
  // A refused answer that reports usage still books it. A redirect is not followed but comes back
  // as Rejected. A repeated key or text after the JSON value makes the whole reply bad, and so
  // does a body one byte over kChatBodyCap.
  std::vector<Case> cases = {
      {json_reply(200, R"({"choices":[]})"), K::BadReply, "回答里没有内容", false},
      {json_reply(200, "{\"choices\":[]} x"), K::BadReply, "", false},
      {json_reply(200, R"({"choices":[],"usage":null,"usage":null})"), K::BadReply, "", false},
      {json_reply(200, R"({"usage":{}})"), K::BadReply, "", false},
      {json_reply(200, R"({"choices":[{"finish_reason":"content_filter"}],)" + usage + "}"),
       K::Refused, "", true},
      {json_reply(200, R"({"choices":[{"finish_reason":"insufficient_system_resource"}]})"),
       K::Server, "", false},
      {json_reply(200, R"({"choices":[{"message":{"content":" ","refusal":"no"}}],)" + usage + "}"),
       K::Refused, "", true},
      {json_reply(403, R"({"error":"bad key )" + escaped + R"("})"), K::Rejected,
       R"(HTTP 403: {"error":"bad key [已隐藏凭据]"})", false},
      {json_reply(500, "oops"), K::Server, "", false},
      {{{"status", 302}, {"headers", {{"Location", "https://elsewhere.invalid/"}}}},
       K::Rejected,
       "HTTP 302: ",
       false},
      {json_reply(200, std::string(kChatBodyCap + 1, ' ')), K::BadReply, std::string(kChatTooLong),
       false},
      // Half an answer is a broken read, which a retry may mend, not a bad reply.
      {{{"headers", {{"Content-Type", "application/json"}}},
        {"body", kAnswer},
        {"drop", "midBody"}},
       K::Network,
       "",
       false},
  };
  for (auto& c : cases) {
    ChatFixture fx;
    fx.script(c.reply);
    int booked = 0;
    CallContext ctx{{}, [&](const TokenUsage& u) {
                      // The usage text above has no cache counts, so its 7 prompt tokens count as
                      // missed. The reply cut in mid-body carries other usage, which must not be
                      // booked.
                      EXPECT_EQ(u, (TokenUsage{0, 7, 3}));
                      ++booked;
                    }};
    auto answer = send_chat(fx.parts(), {"s", "u", {}, 8}, ctx);
    ASSERT_FALSE(answer.has_value()) << c.reply.value("status", 200);
    EXPECT_EQ(answer.error().kind(), c.kind) << answer.error().diagnostic();
    if (!c.detail.empty()) {
      EXPECT_EQ(answer.error().detail(), c.detail);
    }
    EXPECT_EQ(answer.error().detail().find(key), std::string::npos);
    EXPECT_EQ(booked, c.booked ? 1 : 0) << answer.error().diagnostic();
  }
}

TEST(ChatExchange, EmptyMessageIsAnEmptyAnswerAndNoResponseIsNetwork) {
  ChatFixture fx;
  fx.script(closing(json_reply(
      200, R"({"choices":[{"message":null}],"usage":{"prompt_tokens":4,"completion_tokens":1}})")));
  // A null message is a valid empty answer, while an empty choices list is a BadReply. The context
  // has no booking callback, and the call must cope with that.
  auto empty = send_chat(fx.parts(), {"s", "u", {}, 8}, {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->text, "");
  EXPECT_EQ(empty->usage, (TokenUsage{0, 4, 1}));

  fx.script(no_response());
  auto dropped = send_chat(fx.parts(), {"s", "u", {}, 8}, {});
  ASSERT_FALSE(dropped.has_value());
  EXPECT_EQ(dropped.error().kind(), LlmError::Kind::Network);
}

TEST(ChatClient, RefusesPlainHttpAndAnUntrustedCertificate) {
  EXPECT_FALSE(HttpClient::create({"http://127.0.0.1:1"}).has_value());
  ChatFixture fx;
  // Only the address is given, not the fake server's CA file. Creating the client still succeeds;
  // the certificate is turned down when the connection is made.
  auto untrusted = HttpClient::create({fx.server().base_url()});
  ASSERT_TRUE(untrusted.has_value());
  fx.parts().client = *untrusted;
  fx.script(json_reply(200, kAnswer));
  auto answer = send_chat(fx.parts(), {"s", "u", {}, 8}, {});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind(), LlmError::Kind::Network);
  // The handshake fails before a request is written, so the Authorization header with the key is
  // not sent.
  EXPECT_TRUE(fx.server().requests().empty());
}

TEST(ChatWithRetry, WaitsFollowTheKindOfEachFailure) {
  ChatFixture fx;
  fx.script({json_reply(503, "busy"), closing(json_reply(429, "slow")), no_response(),
             json_reply(200, kAnswer)});
  auto answer = chat_with_retry(fx.parts(), {"s", "u", {}, 8}, {});
  ASSERT_TRUE(answer.has_value()) << answer.error().diagnostic();
  EXPECT_EQ(answer->usage, (TokenUsage{2, 10, 5}));
  // The wait is the number of tries made so far times 3 s after a server or network failure, or
  // times 10 s after a rate limit. So the 503 on try 1 gives 3, the 429 on try 2 gives 20 and the
  // lost connection on try 3 gives 9.
  EXPECT_EQ(fx.waits(), (std::vector<int>{3, 20, 9}));
  EXPECT_EQ(fx.server().requests().size(), 4u);

  ChatFixture four;
  // Five replies for four tries: the call ends by its own limit, not for want of replies, and does
  // not wait after the last failure.
  for (int i = 0; i < 5; ++i) four.script(json_reply(429, ""));
  auto limited = chat_with_retry(four.parts(), {"s", "u", {}, 8}, {});
  EXPECT_EQ(limited.error().kind(), LlmError::Kind::RateLimited);
  EXPECT_EQ(four.waits(), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(four.server().requests().size(), 4u);

  ChatFixture once;
  once.script(json_reply(401, ""));
  EXPECT_EQ(chat_with_retry(once.parts(), {"s", "u", {}, 8}, {}).error().kind(),
            LlmError::Kind::BadKey);
  EXPECT_TRUE(once.waits().empty());
  EXPECT_EQ(once.server().requests().size(), 1u);
}

TEST(ChatWithRetry, AbandonedCallsSendNothingMore) {
  ChatFixture fx;
  fx.script(json_reply(429, ""));
  std::stop_source stop;
  // Replaces the recording wait. False means the call was abandoned, and chat_with_retry must then
  // return without another try.
  fx.parts().wait = [&](std::chrono::seconds, std::stop_token) {
    stop.request_stop();  // the caller drops the call during its wait
    return false;
  };
  chat_with_retry(fx.parts(), {"s", "u", {}, 8}, {stop.get_token(), {}});
  EXPECT_EQ(fx.server().requests().size(), 1u);

  // Stopped before sending: never sent.
  send_chat(fx.parts(), {"s", "u", {}, 8}, {stop.get_token(), {}});
  EXPECT_EQ(fx.server().requests().size(), 1u);

  // The real wait ends as soon as stop is requested.
  std::stop_source later;
  // Declared after the stop source it refers to, so the thread is joined before that source is
  // destroyed.
  std::jthread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    later.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  // False tells an abandoned wait from a finished one. The stop comes after 50 ms of a 30 s wait;
  // the 5 s bound leaves room for a slow machine.
  EXPECT_FALSE(real_retry_wait()(std::chrono::seconds(30), later.get_token()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(ChatWithRetry, InFlightRequestIsDroppedWhenAbandoned) {
  ChatFixture fx;
  // The head arrives, the body stalls.
  fx.script({{"headers", {{"Content-Type", "application/json"}}},
             {"chunks", {{{"data", kAnswer}, {"delayMs", 20'000}}}}});
  std::stop_source stop;
  std::jthread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  auto answer = send_chat(fx.parts(), {"s", "u", {}, 8}, {stop.get_token(), {}});
  EXPECT_FALSE(answer.has_value());
  // The body would take 20 s and the stop comes after 200 ms, so ending within 5 s shows that the
  // transfer was broken off, not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace quillstead::ai::llm
