/*
 * Tests streamed answers in three layers: the reader that turns bytes into events, the buffer that
 * keeps the key out of delivered text, and the chat call that uses a scripted server. The first
 * two are fed the same input cut in many ways, because the outcome must not depend on where a
 * network read or a delta ends. The chat tests script replies in a `ChatFixture`, run one call
 * through `stream_once`, then compare the result, the delivered pieces, the booked usage and what
 * the server received. Failures are also checked for how often they were retried and how long the
 * waits were.
 */
#include "llm/stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/value.h"
#include "llm/chat_fixture.h"

namespace quillstead::ai::llm {
namespace {

using json::Json;
using testing::ChatFixture;
using testing::frame;
using testing::json_reply;
using testing::no_response;
using testing::sse_reply;

// What one run of the reader produced: the events handed on, and the status that ended the
// feeding. Events from before a failure stay in the list, so a test can check both.
struct Fed {
  std::vector<std::string> events;
  SseReader::Status status = SseReader::Status::Ok;
  bool operator==(const Fed&) const = default;
};

// Feeds `bytes` cut at the offsets in `cuts`, which must ascend and lie within the text. Cuts {2,
// 5} of 9 bytes give the pieces 0–2, 2–5 and 5–9.
Fed feed_in_pieces(std::string_view bytes, const std::vector<std::size_t>& cuts,
                   std::size_t cap = kSseLineCap) {
  SseReader reader(cap);
  Fed fed;
  std::size_t from = 0;
  auto handler = [&](std::string_view data) {
    fed.events.emplace_back(data);
    // Returning false asks the reader to stop, so an event reading "stop" tests the `Stopped`
    // status.
    return data != "stop";
  };
  // There is one piece more than there are cuts, hence `<=`; the last one runs to the end of the
  // text. Feeding ends at the first status other than `Ok`, so a later piece cannot overwrite it.
  for (std::size_t i = 0; i <= cuts.size() && fed.status == SseReader::Status::Ok; ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : bytes.size();
    fed.status = reader.feed(bytes.substr(from, to - from), handler);
    from = to;
  }
  return fed;
}

// Every split of `bytes`: whole, byte by byte, and a few random ones.
std::vector<std::vector<std::size_t>> splits_of(std::string_view bytes) {
  // The one empty list of cuts stands for the text in a single piece.
  std::vector<std::vector<std::size_t>> out{{}};
  std::vector<std::size_t> each;
  for (std::size_t i = 1; i < bytes.size(); ++i) each.push_back(i);
  out.push_back(each);
  // The seed is fixed, so a failing split comes back on the next run.
  std::mt19937 rng(7);
  for (int n = 0; n < 20; ++n) {
    std::vector<std::size_t> cuts;
    // About one offset in five becomes a cut. Starting at 1 avoids an empty first piece.
    for (std::size_t i = 1; i < bytes.size(); ++i)
      if (rng() % 5 == 0) cuts.push_back(i);
    out.push_back(cuts);
  }
  return out;
}

TEST(SseReader, LinesAndEventsTheSameForEverySplit) {
  struct Case {
    std::string bytes;
    std::vector<std::string> events;
    SseReader::Status status = SseReader::Status::Ok;
  };
  // At most one space after the colon is dropped, so two leave one in the event. An empty `data:`
  // line still makes an event, while comments, `event` and `id` lines make none. Text without its
  // closing blank line is never handed on. Encoding is checked in comment lines too, as the
  // surrogate case shows.
  const std::vector<Case> cases = {
      {"data: a\ndata: b\n\n", {"a\nb"}},
      {"data:x\n\ndata: x\n\ndata:  x\n\n", {"x", "x", " x"}},
      {"data: 一\r\n\r\ndata: 二\r\r\n\n", {"一", "二"}},
      {"data: a\rdata: b\n\n", {"a\rdata: b"}},  // a lone CR ends no line
      {"data:\n\n: comment\nevent: e\nid: 1\n\n\n", {""}},
      {"data: x\n\ndata: stop\n\ndata: never\n\n", {"x", "stop"}, SseReader::Status::Stopped},
      {"data: ok\n\ndata: \xC3\x28\n\n", {"ok"}, SseReader::Status::BadEncoding},
      {": \xED\xA0\x80\n", {}, SseReader::Status::BadEncoding},  // a surrogate
      {"data: unended", {}},
  };
  for (const auto& c : cases) {
    for (const auto& cuts : splits_of(c.bytes)) {
      const Fed fed = feed_in_pieces(c.bytes, cuts);
      EXPECT_EQ(fed.events, c.events) << c.bytes;
      EXPECT_EQ(fed.status, c.status) << c.bytes;
    }
  }
}

TEST(SseReader, RefusesALineOverItsCapHoweverItArrives) {
  // The line is 6 + 30 = 36 bytes without its line feed. A cap of 20 refuses it and a cap of 36
  // takes it, so the cap is inclusive and does not count the line feed.
  const std::string line = "data: " + std::string(30, 'x') + "\n\n";
  for (const auto& cuts : splits_of(line))
    EXPECT_EQ(feed_in_pieces(line, cuts, 20).status, SseReader::Status::LineTooLong);
  EXPECT_EQ(feed_in_pieces(line, {}, 36).status, SseReader::Status::Ok);
}

// Long lines take the reader's wide paths: a character, a broken one or a
// line feed inside one at every offset of a line, however the bytes come.
TEST(SseReader, LongLinesWithACharacterAtEveryOffset) {
  for (std::size_t at = 0; at < 70; ++at) {
    const std::string before(at, 'a');
    const std::string after(40, 'b');
    const std::string good = "data: " + before + "好" + after + "\n\ndata: next\n\n";
    // These are the first two of the three bytes of "好". In `broken` a letter follows where the
    // third belongs; in `cut` the line ends there, and the next line must not be taken as the rest
    // of the character.
    const std::string broken = "data: ok\n\ndata: " + before + "\xE5\xA5" + after + "\n\n";
    const std::string cut = "data: ok\n\ndata: " + before + "\xE5\xA5\n" + after + "\n\n";
    for (const auto& cuts : splits_of(good)) {
      const Fed fed = feed_in_pieces(good, cuts);
      EXPECT_EQ(fed.events, (std::vector<std::string>{before + "好" + after, "next"})) << at;
      EXPECT_EQ(fed.status, SseReader::Status::Ok) << at;
    }
    for (const std::string& bad : {broken, cut}) {
      for (const auto& cuts : splits_of(bad)) {
        const Fed fed = feed_in_pieces(bad, cuts);
        // The event completed before the bad line is still delivered, in whatever pieces the bytes
        // come.
        EXPECT_EQ(fed.events, std::vector<std::string>{"ok"}) << at;
        EXPECT_EQ(fed.status, SseReader::Status::BadEncoding) << at;
      }
    }
  }
}

// The hiding buffer against redact_credentials of the whole text: the key
// anywhere in a long text, and text cut into deltas at random.
TEST(KeyHidingBuffer, HidesTheKeyAtEveryOffsetAndAcrossDeltas) {
  const std::string key = "sk-abc123";
  // `push` may hold back text that could be the start of the key, so the output is complete only
  // once `finish` has been added.
  auto hidden = [&](std::string_view k, const std::vector<std::string>& deltas) {
    KeyHidingBuffer buffer(k);
    std::string out;
    for (const auto& d : deltas) out += buffer.push(d);
    out += buffer.finish();
    return out;
  };
  for (std::size_t at = 0; at < 60; ++at) {
    // The filler before the key repeats its first letter, so a false start comes right before the
    // real one. The lengths add up to 69 bytes at every offset.
    const std::string text = std::string(at, 's') + key + std::string(60 - at, 'f');
    EXPECT_EQ(hidden(key, {text}), redact_credentials(text, key)) << at;
    // This differs from the key in one character, so it must come through unchanged.
    const std::string near = std::string(at, 's') + "sk-abX123" + std::string(60 - at, 'f');
    EXPECT_EQ(hidden(key, {near}), near) << at;
  }
  const std::string quoted = ChatFixture::kKey;
  const std::string escaped = json_escaped_key(quoted);
  const std::string echo =
      std::string(40, ' ') + "{\"m\":\"" + escaped + "\"}" + std::string(40, ' ');
  EXPECT_EQ(hidden(quoted, {echo}), redact_credentials(echo, quoted));
  // The comparison above would also hold if both functions missed the escaped key; this makes sure
  // that it is really gone.
  EXPECT_EQ(hidden(quoted, {echo}).find(escaped), std::string::npos);

  std::mt19937 rng(11);
  // The words join into the key, as "sk-" + "abc" + "123" does, or into near misses such as
  // "sk-abc" + "c123".
  const std::vector<std::string> words = {"sk-", "abc", "123", "sk-abc", "c123", "文字", "s", " "};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (int w = 0; w < 30; ++w) text += words[rng() % words.size()];
    std::vector<std::string> deltas;
    for (std::size_t from = 0; from < text.size();) {
      // A delta takes 1 to 12 bytes and then grows to the end of its character, so none is split:
      // a length of 1 at the start of "文" becomes 3.
      std::size_t n = 1 + rng() % 12;
      while (from + n < text.size() && (text[from + n] & 0xC0) == 0x80) ++n;
      deltas.push_back(text.substr(from, n));
      from += n;
    }
    EXPECT_EQ(hidden(key, deltas), redact_credentials(text, key)) << text;
  }
}

// Books as `TokenUsage{3, 6, 4}`: 3 cached prompt tokens, the other 9 - 3 = 6, and 4 for the
// answer.
const std::string kUsageFrame =
    "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":9,\"completion_tokens\":4,"
    "\"prompt_tokens_details\":{\"cached_tokens\":3}}}\n\n";

struct Streamed {
  // Starts as an error, so a result that was never set cannot pass for an answer.
  LlmResult<ChatAnswer> result = std::unexpected(LlmError::network(""));
  std::vector<std::string> pieces;
  std::vector<TokenUsage> booked;
};

// Makes one streamed call and collects what it returns, delivers and books. Both callbacks write
// to the local `out` by reference, so they are valid only during the call.
Streamed stream_once(ChatFixture& fx, const ChatRequest& request = {"s", "u", 0.5f, 99}) {
  Streamed out;
  auto on_delta = std::make_shared<std::function<void(std::string_view)>>(
      [&](std::string_view piece) { out.pieces.emplace_back(piece); });
  CallContext ctx{{}, [&](const TokenUsage& u) { out.booked.push_back(u); }};
  out.result = chat_stream(fx.parts(), request, on_delta, ctx);
  return out;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& p : pieces) out += p;
  return out;
}

TEST(ChatStream, DeliversPiecesSendsTheStreamBodyAndReportsUsage) {
  for (Service service : {Service::DeepSeek, Service::OpenAi}) {
    ChatFixture fx(service);
    // The second choice must not reach the text. The reader drops just one space, so the chat code
    // itself has to recognise `[DONE]` with blanks around it. The frame after it is not JSON and
    // would fail the call if it were read.
    fx.script(sse_reply(
        {": keep-alive\n\n", frame("你"), frame("好"),
         R"(data: {"choices":[{"delta":{"content":"！"},"finish_reason":"length"},{"delta":{"content":"second"}}]})"
         "\n\n",
         kUsageFrame, "data:  [DONE] \n\n", "data: never read\n\n"}));
    const ChatRequest request{"系统", "用户", 0.5f, 99};
    const Streamed s = stream_once(fx, request);
    ASSERT_TRUE(s.result.has_value()) << s.result.error().diagnostic();
    EXPECT_EQ(s.result->text, "你好！");
    EXPECT_EQ(joined(s.pieces), s.result->text);
    EXPECT_EQ(s.pieces.size(), 3u);
    EXPECT_TRUE(s.result->truncated);
    EXPECT_EQ(s.result->usage, (TokenUsage{3, 6, 4}));
    EXPECT_EQ(s.booked, std::vector<TokenUsage>{s.result->usage});

    // The expected body is the plain chat body without its response format, plus the two members
    // that ask for a stream and for usage at its end.
    auto body = chat_body(fx.parts(), request);
    body.erase("response_format");
    body["stream"] = true;
    body["stream_options"] = {{"include_usage", true}};
    const auto requests = fx.server().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, write_body(body));
    EXPECT_EQ(requests[0].body.find("response_format"), std::string::npos);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, chat_endpoint(service));
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + std::string(ChatFixture::kKey));
  }
}

TEST(ChatStream, TheKeyNeverReachesAPieceEvenSplitAcrossDeltas) {
  const std::string key = ChatFixture::kKey;
  ChatFixture fx;
  // A start of the key is held back also after a key hidden in the same
  // delta; the last one is handed on when the stream ends.
  fx.script(sse_reply({frame("a " + key.substr(0, 5)), frame(key.substr(5) + " b"),
                       frame("c " + key + " d" + key.substr(0, 3)),
                       frame(key.substr(3) + " e" + key.substr(0, 3)), "data: [DONE]\n\n"}));
  const Streamed s = stream_once(fx);
  ASSERT_TRUE(s.result.has_value()) << s.result.error().diagnostic();
  // The first key is split over deltas 1 and 2, the second lies whole in delta 3, and the third
  // starts at the end of delta 3 and ends in delta 4. The three characters at the very end never
  // grow into a key, so they stay as text.
  EXPECT_EQ(s.result->text, "a [已隐藏凭据] bc [已隐藏凭据] d[已隐藏凭据] e" + key.substr(0, 3));
  EXPECT_EQ(joined(s.pieces), s.result->text);
  ASSERT_FALSE(s.pieces.empty());
  // The last piece is left out: once the stream has ended, the held start of a key can no longer
  // be completed and is released.
  for (std::size_t i = 0; i + 1 < s.pieces.size(); ++i) {
    EXPECT_EQ(s.pieces[i].find(key.substr(0, 3)), std::string::npos) << s.pieces[i];
  }
  EXPECT_EQ(s.pieces.front(), "a ");  // the possible start of the key waits
  EXPECT_EQ(s.pieces.back(), key.substr(0, 3));
}

TEST(ChatStream, TheSameOutcomeHoweverTheBodyIsSplit) {
  const std::string body = frame("第一段，") +
                           "data: {\"choices\":[{\"delta\":{\"content\":\"第二\"}}]}\r\n\r\n" +
                           frame("段。") + kUsageFrame + "data: [DONE]\n\n";
  std::optional<ChatAnswer> first;
  // Single bytes split every multi-byte character and the CRLF pairs; steps of 7 give pieces that
  // do not line up with the frames.
  for (std::size_t step : {body.size(), std::size_t{1}, std::size_t{7}}) {
    ChatFixture fx;
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < body.size(); at += step) pieces.push_back(body.substr(at, step));
    fx.script(sse_reply(pieces));
    const Streamed s = stream_once(fx);
    ASSERT_TRUE(s.result.has_value()) << s.result.error().diagnostic();
    if (!first) first = *s.result;
    EXPECT_EQ(s.result->text, "第一段，第二段。");
    EXPECT_EQ(s.result->usage, first->usage);
  }
}

TEST(ChatStream, FailuresTheirRetriesAndWhatIsBooked) {
  using K = LlmError::Kind;
  // One failing call: what the server answers, then the expected error, number of requests, waits
  // before the retries and count of booked usages. An empty `detail` is not compared.
  struct Case {
    const char* name;
    Json replies;
    K kind;
    std::string detail;
    std::size_t requests;
    std::vector<int> waits;
    std::size_t booked;
  };
  Json dropped = sse_reply({frame("半句")});
  dropped["drop"] = "midBody";
  Json dropped_after_usage = sse_reply({frame("半句"), kUsageFrame});
  dropped_after_usage["drop"] = "midBody";
  Json limited = json_reply(429, "");
  limited["headers"]["Retry-After"] = "120";  // the waits stay our own
  // A response arrives here but its body is empty, whereas `unreachable` gives no response at all.
  // Both count as network failures and are retried.
  const Json silent = sse_reply({});
  const Json unreachable = no_response();
  // An empty body, no response and a 429 are tried three times, with waits of 2 and 4. Once a
  // frame has arrived the call is not repeated, even for a server error, since text may already
  // have been handed on. Usage read before a failure stays booked, but the 1000 tokens inside the
  // error frame are not. The overlong line has no line feed, so it must be refused before its end
  // is seen.
  const std::vector<Case> cases = {
      {"done without its blank line",
       {sse_reply({frame("x"), "data: [DONE]\n"})},
       K::BadReply,
       "续写未完整接收",
       1,
       {},
       0},
      {"blank answer",
       {sse_reply({frame(" \n"), "data: [DONE]\n\n"})},
       K::BadReply,
       "续写未完整接收",
       1,
       {},
       0},
      {"empty bodies are retried",
       {silent, silent, silent},
       K::Network,
       "续写未完整接收",
       3,
       {2, 4},
       0},
      {"no response is retried",
       {unreachable, unreachable, unreachable},
       K::Network,
       "续写连接中断",
       3,
       {2, 4},
       0},
      {"dropped after text", {dropped}, K::BadReply, "续写连接中断", 1, {}, 0},
      {"dropped after its usage", {dropped_after_usage}, K::BadReply, "续写连接中断", 1, {}, 1},
      {"ended without [DONE]",
       {sse_reply({frame("半句"), kUsageFrame})},
       K::BadReply,
       "续写未完整接收",
       1,
       {},
       1},
      {"429 three times", {limited, limited, limited}, K::RateLimited, "", 3, {2, 4}, 0},
      {"401 once", {json_reply(401, "")}, K::BadKey, "", 1, {}, 0},
      {"error frame keeps the earlier usage",
       {sse_reply({kUsageFrame, R"(data: {"usage":{"prompt_tokens":1000},"error":{"m":"x"}})"
                                "\n\n"})},
       K::BadReply,
       "服务商中断了续写",
       1,
       {},
       1},
      {"content filter",
       {sse_reply(
           {frame("a"), kUsageFrame,
            R"(data: {"choices":[{"delta":{"content":"b"},"finish_reason":"content_filter"}]})"
            "\n\n"})},
       K::Refused,
       "",
       1,
       {},
       1},
      {"refusal",
       {sse_reply({R"(data: {"choices":[{"delta":{"refusal":"no"}}]})"
                   "\n\n"})},
       K::Refused,
       "",
       1,
       {},
       0},
      {"no resources",
       {sse_reply({R"(data: {"choices":[{"finish_reason":"insufficient_system_resource"}]})"
                   "\n\n"})},
       K::Server,
       "",
       1,
       {},
       0},
      {"not a frame",
       {sse_reply({"data: {\"choices\":[] } x\n\n"})},
       K::BadReply,
       "流式回答格式有误",
       1,
       {},
       0},
      {"repeated member",
       {sse_reply({"data: {\"choices\":[],\"choices\":[]}\n\n"})},
       K::BadReply,
       "流式回答格式有误",
       1,
       {},
       0},
      {"bad encoding", {sse_reply({"data: \xFF\n\n"})}, K::BadReply, "流式文本编码有误", 1, {}, 0},
      {"line over the cap",
       {sse_reply({"data: " + std::string(kSseLineCap, 'x')})},
       K::BadReply,
       "续写的回复太长",
       1,
       {},
       0},
  };
  for (const auto& c : cases) {
    // A new fixture for each case keeps requests and waits from adding up across cases.
    ChatFixture fx;
    fx.script(c.replies);
    const Streamed s = stream_once(fx);
    ASSERT_FALSE(s.result.has_value()) << c.name;
    EXPECT_EQ(s.result.error().kind(), c.kind) << c.name << " " << s.result.error().diagnostic();
    if (!c.detail.empty()) {
      EXPECT_EQ(s.result.error().detail(), c.detail) << c.name;
    }
    EXPECT_EQ(fx.server().requests().size(), c.requests) << c.name;
    EXPECT_EQ(fx.waits(), c.waits) << c.name;
    EXPECT_EQ(s.booked.size(), c.booked) << c.name;
    for (const auto& u : s.booked) EXPECT_EQ(u, (TokenUsage{3, 6, 4})) << c.name;
  }
}

TEST(ChatStream, AStalledStreamEndsAtTheIdleLimit) {
  ChatFixture fx;
  // The fixture's client is replaced by one with an idle limit of one second, still pointed at the
  // same server and certificate file.
  HttpClientSettings settings{fx.server().base_url(), fx.ca_file()};
  settings.idle_timeout = std::chrono::seconds(1);
  fx.parts().client = HttpClient::create(settings).value();
  Json stalled = sse_reply({frame("开头")});
  // The end marker comes only after 20 s. Finishing in under 5 s therefore shows that the idle
  // limit ended the call, not the late chunk.
  stalled["chunks"].push_back({{"data", "data: [DONE]\n\n"}, {"delayMs", 20'000}});
  fx.script(stalled);
  const auto start = std::chrono::steady_clock::now();
  const Streamed s = stream_once(fx);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_FALSE(s.result.has_value());
  EXPECT_EQ(s.result.error().detail(), "续写连接中断");
  // The piece delivered before the stall is not taken back, although the call fails.
  EXPECT_EQ(s.pieces, std::vector<std::string>{"开头"});
  EXPECT_EQ(fx.server().requests().size(), 1u);  // text had arrived: not retried
}

TEST(ChatStream, RetriedAttemptThatSucceedsDeliversOnce) {
  ChatFixture fx;
  // The 503 brings no text, so the call may try again after one wait of 2, and the only piece
  // comes from the second reply.
  fx.script({json_reply(503, ChatFixture::kKey), sse_reply({frame("好"), "data: [DONE]\n\n"})});
  const Streamed s = stream_once(fx);
  ASSERT_TRUE(s.result.has_value()) << s.result.error().diagnostic();
  EXPECT_EQ(s.pieces, std::vector<std::string>{"好"});
  EXPECT_EQ(fx.waits(), std::vector<int>{2});
  // No usage frame was sent, so the answer succeeds with an empty usage.
  EXPECT_EQ(s.result->usage, TokenUsage{});
}

}  // namespace
}  // namespace quillstead::ai::llm
