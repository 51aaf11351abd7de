// The providers against the fake model server over real TLS: account checks,
// tool rounds, and how a provider is built for an access.
#include "llm/providers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "json/value.h"
#include "llm/account_check.h"
#include "llm/chat_fixture.h"

namespace quillstead::ai::llm::providers_test {
namespace {

using json::Json;

// Also written out literally in the expected headers and in the 404 body below, so those strings
// must change along with it.
constexpr std::string_view kKey = "sk-test-4242";

using testing::json_reply;
using testing::no_response;

Json status_only(int status) { return json_reply(status, ""); }

// Providers are built the way the application builds them, with the service address pointed at the
// fake server. That address is set outside the fixture and would outlast the test, so TearDown
// clears it, also when a test has put in an address of its own.
class ProvidersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    replace_service_addresses(ServiceAddress{fake.server().base_url(), fake.ca_file()});
  }
  void TearDown() override { replace_service_addresses(std::nullopt); }

  // An empty model means the service's default. The address must be in place before this is
  // called. A failed build is recorded as a test failure and gives null.
  SharedProvider provider(Service service, std::string model = "") {
    if (model.empty()) model = std::string(default_model(service));
    auto built = build_provider(AiAccess{std::string(kKey), model, service, KeySource::Saved});
    EXPECT_TRUE(built);
    return built ? *built : nullptr;
  }
  LlmResult<std::monostate> check(Service service, std::string model = "") {
    return provider(service, std::move(model))->check_account(CallContext{});
  }

  testing::FakeServerHolder fake;
};

TEST_F(ProvidersTest, BuiltProvidersNameTheirServiceAndPrices) {
  auto ds = provider(Service::DeepSeek);
  auto oa = provider(Service::OpenAi);
  EXPECT_EQ(ds->name(), "DeepSeek");
  EXPECT_EQ(oa->name(), "OpenAI");
  // In the order of TokenUsage: a cached prompt token, an uncached one, an output token.
  EXPECT_EQ(ds->prices(), (PriceTriple{40, 2000, 8000}));
  EXPECT_EQ(oa->prices(), (PriceTriple{540, 5400, 32400}));
}

TEST_F(ProvidersTest, DefaultModelKeepsTheSameProviderAndAnotherIsRebuilt) {
  const AiAccess on_default{std::string(kKey), "deepseek-flash", Service::DeepSeek,
                            KeySource::Environment};
  auto given = provider(Service::DeepSeek);
  auto same = with_default_model(on_default, given);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->get(), given.get());

  AiAccess custom = on_default;
  custom.model = "deepseek-big";
  auto built = build_provider(custom);
  ASSERT_TRUE(built);
  // Taken before the move below, which gives away the only strong reference. Had the call been
  // handed a copy, `built` would keep the old provider alive and the expiry check would fail.
  std::weak_ptr<const LlmProvider> old = *built;
  auto rebuilt = with_default_model(custom, std::move(*built));
  ASSERT_TRUE(rebuilt);
  EXPECT_TRUE(old.expired()) << "the provider on the other model is released";
  auto* chat = dynamic_cast<const ChatProvider*>(rebuilt->get());
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->parts().model, "deepseek-flash");
  EXPECT_EQ(chat->parts().api_key, kKey);
}

// The refusal comes from building the provider, before there is anything to send a request with.
TEST_F(ProvidersTest, NonHttpsAddressCannotMakeAClient) {
  replace_service_addresses(ServiceAddress{"http://127.0.0.1:1", ""});
  auto built = build_provider(AiAccess{std::string(kKey), "m", Service::OpenAi, KeySource::Saved});
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), AiAccessError::HttpClient);
}

TEST_F(ProvidersTest, DeepSeekBalanceCheck) {
  struct Case {
    Json reply;
    std::optional<LlmError> error;
  };
  const LlmError bad = LlmError::bad_reply("账户验证的回复格式不正确");
  // No error means the check must pass. With a 200 the body decides: `is_available` has to be
  // there once, as a boolean, with nothing but whitespace after the object. Other statuses decide
  // by themselves, whatever the body says.
  const Case cases[] = {
      {json_reply(200, R"({"is_available":true,"balance_infos":[]})"), std::nullopt},
      {json_reply(200, R"({"is_available":false})"), LlmError::no_balance()},
      {json_reply(200, R"({"balance":1})"), bad},
      {json_reply(200, R"({"is_available":"yes"})"), bad},
      {json_reply(200, R"({"is_available":true} [])"), bad},
      {json_reply(200, R"({"is_available":true,"is_available":true})"), bad},
      {json_reply(200, std::string(kMaxAccountCheckBody + 1, ' ')), bad},
      {json_reply(401, "nope"), LlmError::bad_key()},
      {status_only(402), LlmError::no_balance()},
      {status_only(429), LlmError::rate_limited()},
      {status_only(503), LlmError::server(503)},
      {status_only(404), LlmError::server(404)},
  };
  for (const auto& c : cases) {
    fake.script(c.reply);
    auto got = check(Service::DeepSeek);
    if (c.error) {
      ASSERT_FALSE(got) << c.reply.value("status", 200);
      EXPECT_EQ(got.error(), *c.error) << c.reply.value("status", 200);
    } else {
      EXPECT_TRUE(got) << got.error().diagnostic();
    }
  }
  // Exactly the cap is still read.
  const std::string ok = R"({"is_available":true})";
  // The 21 bytes of JSON are padded with spaces, which JSON allows after a value, to exactly the
  // cap.
  fake.script(json_reply(200, ok + std::string(kMaxAccountCheckBody - ok.size(), ' ')));
  EXPECT_TRUE(check(Service::DeepSeek));

  const auto sent = fake.server().requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].target, "/user/balance");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-test-4242");
  EXPECT_EQ(sent[0].header("Accept"), "application/json");
}

TEST_F(ProvidersTest, OpenAiChecksTheOneModelItUses) {
  // For this service a 200 is the whole answer, so a body that isn't JSON still passes.
  fake.script(json_reply(200, "not json at all"));
  EXPECT_TRUE(check(Service::OpenAi, "gpt/x y?#"));
  fake.script(json_reply(404, R"({"error":{"message":"no model for sk-test-4242"}})"));
  auto missing = check(Service::OpenAi);
  ASSERT_FALSE(missing);
  // Unlike the balance check, a 404 here keeps the service's own words for the user, with the key
  // masked wherever the service echoed it.
  EXPECT_EQ(missing.error(),
            LlmError::rejected(R"(HTTP 404: {"error":{"message":"no model for [已隐藏凭据]"}})"));
  fake.script(json_reply(403, "unsupported_country"));
  EXPECT_EQ(check(Service::OpenAi).error(), LlmError::region());
  // Reading stops at the cap: a quota code past it is never seen, however the
  // bytes arrive, so this is an ordinary rate limit.
  fake.script(json_reply(429, std::string(kMaxAccountCheckBody - 4, 'x') + " insufficient_quota"));
  EXPECT_EQ(check(Service::OpenAi).error(), LlmError::rate_limited());

  const auto sent = fake.server().requests();
  // Four checks, four requests: a failed check is not repeated, not even after a rate limit.
  ASSERT_EQ(sent.size(), 4u);
  // Reserved characters in a model name are escaped so that they stay inside one path segment; a
  // plain "/", "?" or "#" would change which address is asked.
  EXPECT_EQ(sent[0].target, "/v1/models/gpt%2Fx%20y%3F%23");
  EXPECT_EQ(sent[1].target, "/v1/models/gpt-5.4-mini");
  EXPECT_EQ(sent[1].header("Accept"), "application/json");
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer sk-test-4242");
  // Left plain, two dots would be a step up to the parent path.
  EXPECT_EQ(model_address(".."), "/v1/models/%2E%2E");
}

TEST_F(ProvidersTest, CheckWithoutAnAnswerIsANetworkFailure) {
  fake.script(no_response());
  // No reply at all is told apart from a malformed one, and both services word it the same.
  EXPECT_EQ(check(Service::DeepSeek).error(), LlmError::network("无法连接账户验证接口"));
  fake.script(no_response());
  EXPECT_EQ(check(Service::OpenAi).error(), LlmError::network("无法连接账户验证接口"));
}

// A status that decides the check is judged from the head alone: a body held
// back for seconds does not delay the answer.
TEST_F(ProvidersTest, DecidingStatusIsJudgedWithoutTheBody) {
  // A DeepSeek 200 is not among these, since its verdict lies in the body.
  const std::pair<Service, int> cases[] = {{Service::DeepSeek, 401}, {Service::OpenAi, 200}};
  for (const auto& [service, status] : cases) {
    testing::FakeServerHolder alone;
    // Must come before `check`, which builds its provider for the address then in force.
    replace_service_addresses(ServiceAddress{alone.server().base_url(), alone.ca_file()});
    alone.script({{"status", status}, {"chunks", {{{"data", "late"}, {"delayMs", 3000}}}}});
    const auto start = std::chrono::steady_clock::now();
    auto got = check(service);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(got.has_value(), status == 200);
    // The body comes after 3 seconds, so a check that waited for it could not finish within this
    // limit.
    EXPECT_LT(took, std::chrono::milliseconds(1500)) << status;
  }
}

// The next test compares the request made from this round byte for byte, so any change here must
// be made in its expected body too.
ToolRound small_round() {
  ToolRound round;
  round.messages = {SystemMessage{"伴读"}, UserMessage{"林在哪"}};
  round.tools = {{"find", "找人", Json{{"type", "object"}}}};
  round.max_tokens = 1024;
  return round;
}

TEST_F(ProvidersTest, ToolRoundIsSentOnceAndReadBack) {
  fake.script(json_reply(
      200,
      R"({"choices":[{"message":{"content":null,"tool_calls":[{"id":"c1","type":"function",)"
      R"("function":{"name":"find","arguments":"{\"n\":\"林\"}"}}]},"finish_reason":"tool_calls"}],)"
      R"("usage":{"prompt_tokens":100,"completion_tokens":5,"prompt_tokens_details":{"cached_tokens":10}}})"));
  std::vector<TokenUsage> booked;
  CallContext ctx;
  ctx.on_usage = [&](const TokenUsage& u) { booked.push_back(u); };
  auto got = provider(Service::OpenAi)->tool_round(small_round(), ctx);
  ASSERT_TRUE(got) << got.error().diagnostic();
  ASSERT_EQ(got->tool_calls.size(), 1u);
  // The arguments lose one level of escaping and stay JSON text; they are not parsed into a value.
  EXPECT_EQ(got->tool_calls[0], (ToolCall{"c1", "function", {"find", R"({"n":"林"})"}}));
  // The service counts cached tokens within the prompt: of 100 prompt tokens 10 were cached, which
  // leaves 90 at the full price, then 5 of output.
  EXPECT_EQ(got->usage, (TokenUsage{10, 90, 5}));
  // The usage reaches the sink once, with the same figures as the result.
  EXPECT_EQ(booked, std::vector<TokenUsage>{got->usage});

  const auto sent = fake.server().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target, "/v1/chat/completions");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-test-4242");
  // Compared as text, so the alphabetical order of the keys matters. The round's `max_tokens`
  // travels to this service as `max_completion_tokens`.
  EXPECT_EQ(sent[0].body,
            R"({"max_completion_tokens":1024,"messages":[{"content":"伴读","role":"system"},)"
            R"({"content":"林在哪","role":"user"}],"model":"gpt-5.4-mini","tool_choice":"auto",)"
            R"("tools":[{"function":{"description":"找人","name":"find","parameters":)"
            R"({"type":"object"}},"type":"function"}]})");
}

TEST_F(ProvidersTest, ToolRoundSizeCapAndBrokenConnection) {
  const std::string ok = R"({"choices":[{"message":{"content":"x"},"finish_reason":"stop"}],)"
                         R"("usage":{"prompt_tokens":3}})";
  // Trailing spaces bring a valid reply to exactly the cap, so the single space added further down
  // is what makes it too long.
  const std::string at_cap = ok + std::string(kMaxToolRoundBody - ok.size(), ' ');
  fake.script(json_reply(200, at_cap));
  auto accepted = provider(Service::DeepSeek)->tool_round(small_round(), CallContext{});
  ASSERT_TRUE(accepted) << accepted.error().diagnostic();
  EXPECT_EQ(accepted->content, "x");

  fake.script(json_reply(200, at_cap + " "));
  EXPECT_EQ(provider(Service::DeepSeek)->tool_round(small_round(), CallContext{}).error(),
            LlmError::bad_reply("vu的回复太长"));
  // Length is judged ahead of status: an oversized 500 is reported as too long, not as a server
  // error.
  fake.script(json_reply(500, std::string(kMaxToolRoundBody + 1, 'e')));
  EXPECT_EQ(provider(Service::DeepSeek)->tool_round(small_round(), CallContext{}).error(),
            LlmError::bad_reply("vu的回复太长"));
  // A body that breaks off after 20 bytes counts as a broken connection, not as a badly formed
  // reply.
  fake.script({{"chunks", {ok.substr(0, 20)}}, {"drop", "midBody"}});
  EXPECT_EQ(provider(Service::DeepSeek)->tool_round(small_round(), CallContext{}).error(),
            LlmError::network("vu的请求中断"));
  fake.script(no_response());
  EXPECT_EQ(provider(Service::DeepSeek)->tool_round(small_round(), CallContext{}).error(),
            LlmError::network("vu的请求中断"));
  // The unanswered request was still received and logged. This service's path has no "/v1" in
  // front.
  EXPECT_EQ(fake.server().requests().back().target, "/chat/completions");
}

TEST_F(ProvidersTest, AbandonedRoundAndCheckSendNothing) {
  std::stop_source stop;
  // Stopped before any call is made, so each must fail without reaching the server and without
  // reporting a usage.
  stop.request_stop();
  CallContext ctx;
  ctx.stop = stop.get_token();
  std::vector<TokenUsage> booked;
  ctx.on_usage = [&](const TokenUsage& u) { booked.push_back(u); };
  EXPECT_FALSE(provider(Service::DeepSeek)->tool_round(small_round(), ctx));
  EXPECT_FALSE(provider(Service::OpenAi)->check_account(ctx));
  EXPECT_FALSE(provider(Service::DeepSeek)->check_account(ctx));
  EXPECT_TRUE(fake.server().requests().empty());
  EXPECT_TRUE(booked.empty());
}

// Only an https address may replace the services, or a key could travel in
// the clear; the host refuses to start with any other.
TEST(TestHostFlags, LlmBaseMustBeHttps) {
  for (const char* base : {"http://127.0.0.1:9", "ftp://x", ""}) {
    // The quotes let the empty base arrive as an argument of its own instead of vanishing in the
    // shell. If the host kept running, `timeout` would end it and exit with 124, which can't be
    // mistaken for the 2 expected here.
    const std::string cmd = "timeout 10 " + std::string(QS_HOST_BINARY) + " --llm-base '" + base +
                            "' --port 0 >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    // `std::system` returns a wait status, and its exit code means something only after a normal
    // exit.
    ASSERT_TRUE(WIFEXITED(status)) << base;
    EXPECT_EQ(WEXITSTATUS(status), 2) << base;
  }
}

}  // namespace
}  // namespace quillstead::ai::llm::providers_test
