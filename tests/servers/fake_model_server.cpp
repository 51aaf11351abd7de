/*
 * Serves chat, balance, model and wiki endpoints over HTTPS on a loopback port, with a plain HTTP
 * control port beside it. Scripted JSON is checked by read_reply and queued as Reply values; a
 * request takes the first one that fits its route, plan_for turns it into a Plan, and write_plan
 * sends that. When nothing queued fits, answer_model falls back to built-in answers. One thread
 * runs all connections as coroutines, and a mutex guards the queue, the request record, the wiki
 * and the counters, which the test's own threads use too.
 */
#include "servers/fake_model_server.h"

#include <openssl/rand.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "servers/test_ca.h"

namespace quillstead::testing {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using json = nlohmann::json;

constexpr std::string_view kWikiList = "/api/v1/public/memes";
// Asio operations awaited with this token hand back their error code in a tuple instead of
// throwing, which is why the coroutines below test ec.
constexpr auto use_tuple = net::as_tuple(net::use_awaitable);

// Any marks a scripted reply that named no route. Unknown marks a request path that matched none,
// and a script cannot ask for it.
enum class Route { Any, Chat, Balance, Model, WikiList, WikiDetail, Unknown };
enum class Dialect { DeepSeek, OpenAi };
// Text covers both "body" and "json". Chat and Stream are built only when a request arrives,
// because their bytes depend on its path, model and size.
enum class BodyKind { None, Text, Chunks, Chat, Stream };
// BeforeReply closes the connection with nothing sent; MidBody sends a reply that never reaches
// its proper end.
enum class Drop { None, BeforeReply, MidBody };

struct Chunk {
  std::string data;
  int delay_ms = 0;
  std::uint64_t repeat = 1;  // sent this many times, the delay before each
};

// One scripted reply, already checked. It answers a single request and is then gone from the
// queue.
struct Reply {
  Route route = Route::Any;
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  int delay_ms = 0;
  BodyKind kind = BodyKind::None;
  std::string body;
  std::vector<Chunk> chunks;
  json answer;  // the "chat" or "stream" object, checked when scripted
  Drop drop = Drop::None;
  // Number of model requests that must be open before this reply goes out; 0 means no waiting.
  std::size_t await_open = 0;
};

// --- reading a script ---------------------------------------------------

using Checked = std::expected<void, std::string>;

// A misspelt member makes the script fail instead of being passed over. `what` opens the message,
// so it should name the object being read.
Checked only_keys(const json& obj, const char* what,
                  std::initializer_list<std::string_view> allowed) {
  if (!obj.is_object()) return std::unexpected(std::string(what) + " must be an object");
  for (const auto& [key, value] : obj.items())
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
      return std::unexpected(std::string(what) + ": unknown member \"" + key + "\"");
  return {};
}

// A whole number from 0 to max; values built in C++ are signed, parsed ones unsigned.
std::optional<std::uint64_t> count_of(const json& v, std::uint64_t max) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= max) return v.get<std::uint64_t>();
  // The library counts unsigned values as integers too, so one above max comes through here and is
  // turned down by the same limit. A float such as 2.0 fails both tests.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
      static_cast<std::uint64_t>(v.get<std::int64_t>()) <= max)
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// Enough for a stream that outlasts any client's limits.
constexpr std::uint64_t kMaxRepeat = 100'000'000;

// A missing delay is 0, and the longest one allowed is ten minutes.
std::expected<int, std::string> read_delay(const json& obj, const char* what) {
  if (!obj.contains("delayMs")) return 0;
  auto ms = count_of(obj["delayMs"], 600'000);
  if (!ms) return std::unexpected(std::string(what) + ": \"delayMs\" must be 0..600000");
  return static_cast<int>(*ms);
}

// Everything is checked when the script is handed in, so the functions that build the reply can
// read members without testing their types again.
Checked check_answer(const json& a, bool stream) {
  auto keys =
      stream ? only_keys(a, "stream",
                         {"content", "pieces", "refusal", "finishReason", "usage", "toolCalls",
                          "delayMs", "done"})
             : only_keys(a, "chat", {"content", "refusal", "finishReason", "usage", "toolCalls"});
  if (!keys) return keys;
  // contains() has to come before each [], because indexing a const JSON object with a missing key
  // is undefined.
  if (a.contains("content") && !a["content"].is_string() && !a["content"].is_null())
    return std::unexpected("\"content\" must be text or null");
  if (a.contains("refusal") && !a["refusal"].is_string())
    return std::unexpected("\"refusal\" must be text");
  if (a.contains("finishReason") && !a["finishReason"].is_string() && !a["finishReason"].is_null())
    return std::unexpected("\"finishReason\" must be text or null");
  if (a.contains("usage") && !a["usage"].is_null()) {
    if (auto u = only_keys(a["usage"], "usage", {"hit", "miss", "output", "missPerMille"}); !u)
      return u;
    // missPerMille stops at 1000, the whole request. The other counts fit in 32 bits, so their
    // sums cannot overflow the 64-bit arithmetic in usage_json.
    for (const auto& [k, v] : a["usage"].items())
      if (!count_of(v, k == "missPerMille" ? 1000 : UINT32_MAX))
        return std::unexpected("usage \"" + k + "\" must be a count");
  }
  if (a.contains("toolCalls")) {
    if (!a["toolCalls"].is_array()) return std::unexpected("\"toolCalls\" must be an array");
    for (const json& call : a["toolCalls"]) {
      if (auto c = only_keys(call, "tool call", {"id", "name", "arguments"}); !c) return c;
      // All three members are required, because tool_calls_json reads them without asking whether
      // they are there.
      for (const char* k : {"id", "name", "arguments"})
        if (!call.contains(k) || !call[k].is_string())
          return std::unexpected(std::string("tool call \"") + k + "\" must be text");
    }
  }
  if (stream) {
    // chat_events would send both, the pieces first and the content after them, so a script has to
    // choose one.
    if (a.contains("pieces") && a.contains("content"))
      return std::unexpected("give \"pieces\" or \"content\"");
    if (a.contains("pieces")) {
      if (!a["pieces"].is_array()) return std::unexpected("\"pieces\" must be an array");
      for (const json& p : a["pieces"])
        if (!p.is_string()) return std::unexpected("every piece must be text");
    }
    if (a.contains("done") && !a["done"].is_boolean())
      return std::unexpected("\"done\" must be true or false");
    if (auto d = read_delay(a, "stream"); !d) return std::unexpected(d.error());
  }
  return {};
}

// Turns one script object into a Reply, or answers with the first thing found wrong in it.
std::expected<Reply, std::string> read_reply(const json& r) {
  auto keys = only_keys(r, "reply",
                        {"route", "status", "headers", "delayMs", "body", "json", "chunks", "chat",
                         "stream", "drop", "awaitOpen"});
  if (!keys) return std::unexpected(keys.error());
  Reply out;
  // Without a "route" the reply stays at Route::Any and serves the next request that is not for
  // the wiki.
  if (r.contains("route")) {
    const json& v = r["route"];
    if (v == "chat")
      out.route = Route::Chat;
    else if (v == "balance")
      out.route = Route::Balance;
    else if (v == "model")
      out.route = Route::Model;
    else if (v == "wikiList")
      out.route = Route::WikiList;
    else if (v == "wikiDetail")
      out.route = Route::WikiDetail;
    else
      return std::unexpected(
          "\"route\" must be \"chat\", \"balance\", \"model\", \"wikiList\" or \"wikiDetail\"");
  }
  if (r.contains("status")) {
    auto status = count_of(r["status"], 999);
    if (!status || *status < 100) return std::unexpected("\"status\" must be 100..999");
    out.status = static_cast<unsigned>(*status);
  }
  if (r.contains("headers")) {
    if (!r["headers"].is_object()) return std::unexpected("\"headers\" must be an object");
    // The JSON object yields its members sorted by name and holds each name once, so scripted
    // headers go out in that order.
    for (const auto& [name, value] : r["headers"].items()) {
      if (!value.is_string()) return std::unexpected("header \"" + name + "\" must be text");
      out.headers.emplace_back(name, value.get<std::string>());
    }
  }
  auto delay = read_delay(r, "reply");
  if (!delay) return std::unexpected(delay.error());
  out.delay_ms = *delay;
  if (r.contains("awaitOpen")) {
    // 64 is the last index of Impl::reached_at, so this limit and the size of that array have to
    // change together.
    auto open = count_of(r["awaitOpen"], 64);
    if (!open || *open < 1) return std::unexpected("\"awaitOpen\" must be 1..64");
    out.await_open = static_cast<std::size_t>(*open);
  }

  // The chain below would take the first body it finds and ignore the others, so two are refused.
  // None at all is fine and gives an empty body.
  int bodies = 0;
  for (const char* k : {"body", "json", "chunks", "chat", "stream"})
    bodies += r.contains(k) ? 1 : 0;
  if (bodies > 1)
    return std::unexpected("a reply has at most one of body, json, chunks, chat, stream");
  if (r.contains("body")) {
    if (!r["body"].is_string()) return std::unexpected("\"body\" must be text");
    out.kind = BodyKind::Text;
    out.body = r["body"].get<std::string>();
  } else if (r.contains("json")) {
    out.kind = BodyKind::Text;
    out.body = r["json"].dump();
    out.headers.insert(out.headers.begin(), {"Content-Type", "application/json"});
  } else if (r.contains("chunks")) {
    if (!r["chunks"].is_array()) return std::unexpected("\"chunks\" must be an array");
    out.kind = BodyKind::Chunks;
    for (const json& c : r["chunks"]) {
      // A bare string is short for a chunk sent once and without delay.
      if (c.is_string()) {
        out.chunks.push_back({c.get<std::string>(), 0});
        continue;
      }
      if (auto k = only_keys(c, "chunk", {"data", "delayMs", "repeat"}); !k)
        return std::unexpected(k.error());
      if (!c.contains("data") || !c["data"].is_string())
        return std::unexpected("chunk \"data\" must be text");
      auto d = read_delay(c, "chunk");
      if (!d) return std::unexpected(d.error());
      std::uint64_t repeat = 1;
      if (c.contains("repeat")) {
        auto n = count_of(c["repeat"], kMaxRepeat);
        if (!n || *n == 0)
          return std::unexpected("chunk \"repeat\" must be 1.." + std::to_string(kMaxRepeat));
        repeat = *n;
      }
      out.chunks.push_back({c["data"].get<std::string>(), *d, repeat});
    }
  } else if (r.contains("chat") || r.contains("stream")) {
    const bool stream = r.contains("stream");
    // The answer is kept as JSON and not rendered yet, because the dialect is known only from the
    // path of the request that takes it.
    out.answer = stream ? r["stream"] : r["chat"];
    if (auto a = check_answer(out.answer, stream); !a) return std::unexpected(a.error());
    out.kind = stream ? BodyKind::Stream : BodyKind::Chat;
  }
  if (r.contains("drop")) {
    if (r["drop"] == "beforeReply")
      out.drop = Drop::BeforeReply;
    else if (r["drop"] == "midBody")
      out.drop = Drop::MidBody;
    else
      return std::unexpected("\"drop\" must be \"beforeReply\" or \"midBody\"");
  }
  return out;
}

// --- the two dialects ---------------------------------------------------

// "missPerMille" adds that share of the request's bytes to the misses, so a
// test can charge near what the client may be charged for the request it sent.
json usage_json(const json& answer, Dialect dialect, std::size_t request_bytes) {
  if (!answer.contains("usage") || answer["usage"].is_null()) return nullptr;
  const json& u = answer["usage"];
  // A count left out is 0. The dereference holds because check_answer let only valid counts
  // through.
  auto field = [&](const char* k) { return u.contains(k) ? *count_of(u[k], UINT32_MAX) : 0; };
  const std::uint64_t hit = field("hit"), output = field("output");
  // With miss 10, missPerMille 250 and a request of 2000 bytes this is 10 + 2000 * 250 / 1000 =
  // 510; the division rounds down.
  const std::uint64_t miss = field("miss") + request_bytes * field("missPerMille") / 1000;
  json out = {{"prompt_tokens", hit + miss},
              {"completion_tokens", output},
              {"total_tokens", hit + miss + output}};
  // Both dialects report hits and misses together as prompt_tokens. DeepSeek also gives each
  // count; in OpenAI's form the misses are what remains after cached_tokens.
  if (dialect == Dialect::DeepSeek) {
    out["prompt_cache_hit_tokens"] = hit;
    out["prompt_cache_miss_tokens"] = miss;
  } else {
    out["prompt_tokens_details"] = {{"cached_tokens", hit}};
  }
  return out;
}

json tool_calls_json(const json& answer, bool with_index) {
  json calls = json::array();
  for (const json& call : answer.value("toolCalls", json::array())) {
    json c = {{"id", call["id"]},
              {"type", "function"},
              {"function", {{"name", call["name"]}, {"arguments", call["arguments"]}}}};
    // The size before the call is added is its position: 0, 1, 2. Only streamed calls carry an
    // index.
    if (with_index) c["index"] = calls.size();
    calls.push_back(std::move(c));
  }
  return calls;
}

json finish_reason(const json& answer) {
  // A scripted reason wins, even a null one. Otherwise a non-empty toolCalls gives "tool_calls",
  // and an empty one counts as no calls.
  if (answer.contains("finishReason")) return answer["finishReason"];
  return answer.contains("toolCalls") && !answer["toolCalls"].empty() ? "tool_calls" : "stop";
}

std::string request_model(const std::string& body) {
  // Parsing with exceptions off turns a broken body into a discarded value, which then falls
  // through to the name "fake".
  json parsed = json::parse(body, nullptr, false);
  if (parsed.is_object() && parsed.contains("model") && parsed["model"].is_string())
    return parsed["model"];
  return "fake";
}

std::string chat_completion(const json& answer, Dialect dialect, const std::string& model,
                            std::size_t request_bytes) {
  json message = {{"role", "assistant"}};
  const json calls = tool_calls_json(answer, false);
  // Scripted content is passed on as it stands, null included. Without it the content is null
  // beside tool calls and an empty string otherwise.
  message["content"] = answer.contains("content") ? answer["content"]
                       : calls.empty()            ? json("")
                                                  : json(nullptr);
  if (answer.contains("refusal")) message["refusal"] = answer["refusal"];
  if (!calls.empty()) message["tool_calls"] = calls;
  json out = {
      {"id", "fake-completion"},
      {"object", "chat.completion"},
      {"model", model},
      {"choices",
       json::array(
           {{{"index", 0}, {"message", message}, {"finish_reason", finish_reason(answer)}}})}};
  // When no usage is scripted the member is left out altogether, not sent as null.
  if (json usage = usage_json(answer, dialect, request_bytes); !usage.is_null())
    out["usage"] = usage;
  return out.dump();
}

// The frames come in a fixed order: text pieces, refusal, tool calls, the finish reason, the usage
// and the end mark.
std::vector<Chunk> chat_events(const json& answer, Dialect dialect, const std::string& model,
                               std::size_t request_bytes) {
  const int delay = answer.value("delayMs", 0);
  std::vector<Chunk> events;
  auto event = [&](json choices, json usage) {
    json frame = {{"id", "fake-completion"}, {"object", "chat.completion.chunk"}, {"model", model}};
    frame["choices"] = std::move(choices);
    if (!usage.is_null()) frame["usage"] = std::move(usage);
    // The first frame goes out at once and each later one waits. With pieces "a" and "b", delayMs
    // 50 and the DeepSeek dialect, "b", the finish frame and [DONE] each wait 50 ms, 150 ms in
    // all.
    events.push_back({"data: " + frame.dump() + "\n\n", events.empty() ? 0 : delay});
  };
  auto delta = [](json d, json finish) {
    return json::array(
        {{{"index", 0}, {"delta", std::move(d)}, {"finish_reason", std::move(finish)}}});
  };
  json pieces = answer.value("pieces", json::array());
  // "content" is sent as one single piece; null content adds no frame.
  if (answer.contains("content") && answer["content"].is_string())
    pieces.push_back(answer["content"]);
  for (const json& piece : pieces) event(delta({{"content", piece}}, nullptr), nullptr);
  if (answer.contains("refusal")) event(delta({{"refusal", answer["refusal"]}}, nullptr), nullptr);
  // Each tool call goes out whole in a frame of its own; its arguments are not split.
  for (json call : tool_calls_json(answer, true))
    event(delta({{"tool_calls", json::array({call})}}, nullptr), nullptr);
  // DeepSeek sends the usage with the last choice; OpenAI in a frame of its own.
  json usage = usage_json(answer, dialect, request_bytes);
  if (dialect == Dialect::DeepSeek) {
    event(delta(json::object(), finish_reason(answer)), usage);
  } else {
    event(delta(json::object(), finish_reason(answer)), nullptr);
    // This extra frame has an empty choices array, so a client must not expect a first choice in
    // every frame.
    if (!usage.is_null()) event(json::array(), usage);
  }
  // "done": false leaves out the [DONE] mark while the HTTP body still ends properly, which is a
  // different case from a dropped connection.
  if (answer.value("done", true)) events.push_back({"data: [DONE]\n\n", delay});
  return events;
}

std::string percent_decode(std::string_view in) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    // A percent sign without two hex digits after it is copied as it stands, so "a%4" stays "a%4"
    // while "%2F" becomes "/". A plus sign is not turned into a space.
    if (in[i] == '%' && i + 2 < in.size() && hex(in[i + 1]) >= 0 && hex(in[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(in[i + 1]) * 16 + hex(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// The text is twice as long as the byte count: 16 bytes give 32 digits.
std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  RAND_bytes(raw.data(), static_cast<int>(raw.size()));
  std::string out;
  // Two digits and the closing zero that snprintf writes.
  char buf[3];
  for (unsigned char b : raw) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter because tolower is undefined for a negative char, which bytes above
           // 127 can be.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// What goes on the wire for one reply, worked out before the first byte.
struct Plan {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  int delay_ms = 0;
  // Decides which body is sent: `chunks` when true, `body` with a Content-Length when false.
  bool chunked = false;
  std::string body;
  std::vector<Chunk> chunks;
  Drop drop = Drop::None;
  std::size_t await_open = 0;
};

Plan plan_for(const Reply& reply, Dialect dialect, const std::string& request_body) {
  const std::string model = request_model(request_body);
  // The values stand in the order of Plan's fields, so a field added there needs its place here
  // too.
  Plan plan{reply.status, {},           reply.delay_ms, false,
            reply.body,   reply.chunks, reply.drop,     reply.await_open};
  switch (reply.kind) {
    case BodyKind::Chat:
      plan.headers.emplace_back("Content-Type", "application/json");
      plan.body = chat_completion(reply.answer, dialect, model, request_body.size());
      break;
    case BodyKind::Stream:
      plan.headers.emplace_back("Content-Type", "text/event-stream");
      plan.headers.emplace_back("Cache-Control", "no-cache");
      plan.chunked = true;
      plan.chunks = chat_events(reply.answer, dialect, model, request_body.size());
      break;
    case BodyKind::Chunks:
      // Raw chunks get no Content-Type of their own; the script has to give one if the client
      // needs it.
      plan.chunked = true;
      break;
    case BodyKind::None:
    case BodyKind::Text:
      break;
  }
  // Scripted headers are added after the built ones and do not replace them.
  plan.headers.insert(plan.headers.end(), reply.headers.begin(), reply.headers.end());
  return plan;
}

Plan json_plan(unsigned status, const json& body) {
  Plan plan;
  plan.status = status;
  plan.headers.emplace_back("Content-Type", "application/json");
  // A request body need not be UTF-8; its readback shows such bytes as U+FFFD
  // (requests() keeps them exact).
  plan.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return plan;
}

template <typename Stream>
net::awaitable<void> pause(Stream& stream, int ms) {
  // Without a delay there is no timer and no suspension.
  if (ms <= 0) co_return;
  // The timer runs on the stream's executor, so only this connection waits while the others go on
  // sharing the thread.
  net::steady_timer timer(stream.get_executor());
  timer.expires_after(std::chrono::milliseconds(ms));
  co_await timer.async_wait(use_tuple);
}

template <typename Stream>
net::awaitable<bool> send(Stream& stream, std::string_view bytes) {
  auto [ec, n] =
      co_await net::async_write(stream, net::buffer(bytes.data(), bytes.size()), use_tuple);
  co_return !ec;
}

// The system's monotonic clock in nanoseconds, which every process on the
// machine reads alike, so a client can set its own readings against it.
std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Answers false when the connection must end. `writing` is told of every
// chunk just before it is written.
template <typename Stream, typename Writing>
net::awaitable<bool> write_plan(Stream& stream, const Plan& plan, Writing&& writing) {
  // Comes before the pause, so a delay scripted together with this drop is not waited for.
  if (plan.drop == Drop::BeforeReply) co_return false;
  co_await pause(stream, plan.delay_ms);
  std::string head = "HTTP/1.1 " + std::to_string(plan.status) + " " +
                     std::string(http::obsolete_reason(static_cast<http::status>(plan.status))) +
                     "\r\n";
  for (const auto& [name, value] : plan.headers) head += name + ": " + value + "\r\n";
  if (plan.chunked) {
    head += "Transfer-Encoding: chunked\r\n\r\n";
    if (!co_await send(stream, head)) co_return false;
    for (const Chunk& chunk : plan.chunks) {
      // Nothing is written for it, but its delay is still kept, once, whatever its repeat count.
      if (chunk.data.empty()) {  // an empty chunk would end the body
        co_await pause(stream, chunk.delay_ms);
        continue;
      }
      char size[32];
      // The chunk size is hexadecimal: 26 bytes are announced as "1a".
      std::snprintf(size, sizeof size, "%zx\r\n", chunk.data.size());
      // The framed chunk is built once, outside the loop, because a repeat may run to a hundred
      // million.
      const std::string framed = size + chunk.data + "\r\n";
      // A client that hangs up ends a long repeat at once.
      for (std::uint64_t i = 0; i < chunk.repeat; ++i) {
        co_await pause(stream, chunk.delay_ms);
        // Noted before the write, so the recorded time cannot be later than the moment the client
        // gets the bytes.
        writing();
        if (!co_await send(stream, framed)) co_return false;
      }
    }
    // Here all scripted chunks have gone out and only the closing zero-length chunk is withheld,
    // which is what tells the client the body is incomplete.
    if (plan.drop == Drop::MidBody) co_return false;
    co_return co_await send(stream, "0\r\n\r\n");
  }
  head += "Content-Length: " + std::to_string(plan.body.size()) + "\r\n\r\n";
  // The header announces the full length but only half the body follows: of 101 bytes, 50 are sent
  // before the connection ends.
  if (plan.drop == Drop::MidBody) {
    co_await send(stream, head + plan.body.substr(0, plan.body.size() / 2));
    co_return false;
  }
  co_return co_await send(stream, head + plan.body);
}

}  // namespace

std::string ReceivedRequest::header(std::string_view name) const {
  // The first header of that name wins. An absent header and an empty one both come back as an
  // empty string.
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return v;
  return {};
}

// The certificates, TLS context, token and acceptors are set up before the thread starts, so they
// are used without the lock. The members declared after the mutex are shared and need it.
struct FakeModelServer::Impl {
  // The hint of 1 matches the single thread that runs this context. A handler that blocks would
  // therefore hold up every connection.
  net::io_context io{1};
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor model_acceptor{io};
  tcp::acceptor control_acceptor{io};
  std::thread thread;
  std::string token = random_hex(16);
  TestCertificates certs;

  // Mutable so that const readers can lock it. It is not recursive: a method that holds it must
  // not call another that locks, such as pending().
  mutable std::mutex mutex;
  std::deque<Reply> replies;
  std::vector<ReceivedRequest> received;
  std::vector<std::int64_t> chunk_writes;  // monotonic_ns() as each chunk is written
  // The wiki's catalogue: entries by slug, and each entry's detail HTML.
  std::map<std::string, json> wiki_entries;
  std::map<std::string, std::string> wiki_details;
  // Goes up with every change and with every reset, never back, so a list tag is not used twice
  // while the server lives.
  std::uint64_t wiki_version = 0;
  // Model requests read but not yet answered, and the most there ever were.
  std::size_t in_flight = 0;
  std::size_t most_in_flight = 0;
  // Requests counted so far, and at which of them each count of open
  // requests (1..64) was last reached: a held reply is let go by a count
  // reached while it waited, though one of those may have been answered
  // before it looked.
  std::uint64_t opened = 0;
  // Slot k holds the number of the latest request that arrived with at least k open, itself
  // counted. Slot 0 is not used.
  std::array<std::uint64_t, 65> reached_at{};

  std::expected<void, std::string> put_wiki_entries(const json& body, bool replace) {
    if (!body.is_object()) return std::unexpected("the wiki body must be an object");
    if (auto k = only_keys(body, "wiki", {"entries", "details", "remove"}); !k) return k;
    // The body is first read into local copies, so a mistake anywhere in it leaves the wiki as it
    // was.
    std::map<std::string, json> entries;
    if (body.contains("entries")) {
      if (!body["entries"].is_array()) return std::unexpected("\"entries\" must be an array");
      for (const json& e : body["entries"]) {
        if (!e.is_object() || !e.contains("slug") || !e["slug"].is_string())
          return std::unexpected("every entry needs a text \"slug\"");
        // If a slug occurs twice in one body, the later entry wins.
        entries[e["slug"].get<std::string>()] = e;
      }
    }
    std::map<std::string, std::string> details;
    if (body.contains("details")) {
      if (!body["details"].is_object()) return std::unexpected("\"details\" must be an object");
      for (const auto& [slug, html] : body["details"].items()) {
        if (!html.is_string()) return std::unexpected("a detail must be text");
        details[slug] = html.get<std::string>();
      }
    }
    std::vector<std::string> removed;
    if (body.contains("remove")) {
      if (!body["remove"].is_array()) return std::unexpected("\"remove\" must be an array");
      for (const json& slug : body["remove"]) {
        if (!slug.is_string()) return std::unexpected("a removed slug must be text");
        removed.push_back(slug.get<std::string>());
      }
    }
    std::lock_guard lock(mutex);
    // Replacing starts from an empty wiki; otherwise the new entries join the old ones and
    // overwrite equal slugs.
    if (replace) {
      wiki_entries.clear();
      wiki_details.clear();
    }
    for (auto& [slug, e] : entries) wiki_entries[slug] = std::move(e);
    for (auto& [slug, html] : details) wiki_details[slug] = std::move(html);
    // Removal comes last, so a slug that is both given and removed in one body ends up removed.
    for (const auto& slug : removed) {
      wiki_entries.erase(slug);
      wiki_details.erase(slug);
    }
    ++wiki_version;
    return {};
  }

  static std::string query_value(std::string_view target, std::string_view key) {
    const auto q = target.find('?');
    if (q == std::string_view::npos) return {};
    std::string_view rest = target.substr(q + 1);
    while (!rest.empty()) {
      const auto amp = rest.find('&');
      std::string_view pair = rest.substr(0, amp);
      // The '=' has to follow the key directly, or "lim" would match "limit=20". For
      // "/x?limit=20&offset=40" the key "offset" gives "40". The value is not percent-decoded.
      if (pair.starts_with(key) && pair.size() > key.size() && pair[key.size()] == '=')
        return std::string(pair.substr(key.size() + 1));
      if (amp == std::string_view::npos) break;
      rest.remove_prefix(amp + 1);
    }
    return {};
  }

  static std::string text_tag(std::string_view prefix, std::string_view text) {
    char hex[32];
    // The tag comes from the text itself, so equal text keeps its tag. std::hash is only sure to
    // repeat within one run, so tags must not be stored for later ones.
    std::snprintf(hex, sizeof hex, "%016zx", std::hash<std::string_view>{}(text));
    return "\"" + std::string(prefix) + hex + "\"";
  }

  // Newest first, as the wiki lists them; the tag changes with every change.
  Plan wiki_list(const http::request<http::string_body>& req) {
    std::lock_guard lock(mutex);
    const std::string etag = "\"list-" + std::to_string(wiki_version) + "\"";
    Plan plan;
    // Compared as a whole string, so a header listing several tags or a weak one does not match
    // and gets the full list.
    if (req[http::field::if_none_match] == etag) {
      plan.status = 304;
      plan.headers.emplace_back("ETag", etag);
      return plan;
    }
    // Pointers into the map are enough, because the lock is held until the page has been copied
    // out.
    std::vector<const json*> order;
    for (const auto& [slug, e] : wiki_entries) order.push_back(&e);
    // Times are compared as text, so all entries need the same sortable form. Equal ones keep the
    // map's slug order, and entries without a time come last.
    std::stable_sort(order.begin(), order.end(), [](const json* a, const json* b) {
      return a->value("updated_at", std::string()) > b->value("updated_at", std::string());
    });
    const std::string target(req.target());
    // A missing number reads as 0, so a request without a limit gets an empty page.
    const std::uint64_t limit = std::strtoull(query_value(target, "limit").c_str(), nullptr, 10);
    const std::uint64_t offset = std::strtoull(query_value(target, "offset").c_str(), nullptr, 10);
    json items = json::array();
    // With 5 entries, offset 2 and limit 2 this yields entries 2 and 3, and has_more is true as 4
    // < 5. At offset 4 only entry 4 is left and has_more is false.
    for (std::uint64_t i = offset; i < order.size() && i < offset + limit; ++i)
      items.push_back(*order[i]);
    plan = json_plan(200, {{"schema_version", 1},
                           {"items", items},
                           {"offset", offset},
                           {"has_more", offset + limit < order.size()}});
    // Added after the assignment above, which replaces the whole plan and would lose a header set
    // earlier.
    plan.headers.emplace_back("ETag", etag);
    return plan;
  }

  Plan wiki_detail(const http::request<http::string_body>& req, const std::string& slug) {
    std::lock_guard lock(mutex);
    auto it = wiki_details.find(slug);
    // Entries and details are separate maps, so a listed entry is still a 404 here until its
    // detail has been given.
    if (it == wiki_details.end()) return json_plan(404, {{"error", "no such entry"}});
    const std::string etag = text_tag("d-", it->second);
    Plan plan;
    if (req[http::field::if_none_match] == etag) {
      plan.status = 304;
    } else {
      plan = json_plan(200, {{"schema_version", 1}, {"item", {{"content_html", it->second}}}});
    }
    plan.headers.emplace_back("ETag", etag);
    return plan;
  }

  static ReceivedRequest record(const http::request<http::string_body>& req) {
    ReceivedRequest r{std::string(req.method_string()), std::string(req.target()), {}, req.body()};
    // Headers keep their order and repeated names stay separate, so a test can check exactly what
    // was sent.
    for (const auto& field : req) r.headers.emplace_back(field.name_string(), field.value());
    return r;
  }

  std::expected<void, std::string> enqueue(const json& script) {
    std::vector<Reply> parsed;
    // A single reply may be given without the array around it.
    const json list = script.is_array() ? script : json::array({script});
    for (const json& item : list) {
      auto reply = read_reply(item);
      if (!reply) return std::unexpected(reply.error());
      parsed.push_back(std::move(*reply));
    }
    // The lock is taken only once the whole list has been read, so one bad reply means that none
    // is queued.
    std::lock_guard lock(mutex);
    replies.insert(replies.end(), std::make_move_iterator(parsed.begin()),
                   std::make_move_iterator(parsed.end()));
    return {};
  }

  json requests_json() const {
    std::lock_guard lock(mutex);
    json out = json::array();
    for (const ReceivedRequest& r : received) {
      json headers = json::array();
      // Each header becomes a [name, value] pair, since an object would lose both order and
      // repeated names.
      for (const auto& [n, v] : r.headers) headers.push_back({n, v});
      out.push_back(
          {{"method", r.method}, {"target", r.target}, {"headers", headers}, {"body", r.body}});
    }
    return out;
  }

  Plan answer_model(const http::request<http::string_body>& req) {
    const std::string target(req.target());
    // Routes are matched without the query, while the record keeps the full target.
    const std::string path = target.substr(0, target.find('?'));
    Route route = Route::Unknown;
    Dialect dialect = Dialect::DeepSeek;
    // Holds the decoded last path segment: a model's name or, for a wiki detail, its slug.
    std::string model_name;
    // The path alone picks the dialect: with "/v1" in front it is OpenAI's, without it DeepSeek's.
    if (path == "/chat/completions") {
      route = Route::Chat;
    } else if (path == "/v1/chat/completions") {
      route = Route::Chat;
      dialect = Dialect::OpenAi;
    } else if (path == "/user/balance") {
      route = Route::Balance;
    } else if (path == kWikiList) {
      route = Route::WikiList;
    } else if (path.starts_with(kWikiList) && path.size() > kWikiList.size() + 1 &&
               path[kWikiList.size()] == '/' &&
               path.find('/', kWikiList.size() + 1) == std::string::npos) {
      route = Route::WikiDetail;
      // The test for a further slash was made on the raw path, so an encoded "%2F" may be part of
      // the slug.
      model_name = percent_decode(std::string_view(path).substr(kWikiList.size() + 1));
    } else if (path.starts_with("/v1/models/") && path.size() > 11 &&
               path.find('/', 11) == std::string::npos) {
      route = Route::Model;
      dialect = Dialect::OpenAi;
      // 11 is the length of "/v1/models/".
      model_name = percent_decode(std::string_view(path).substr(11));
    }

    std::optional<Reply> reply;
    {
      std::lock_guard lock(mutex);
      // Requests for unknown paths are recorded too. Recording and taking a reply share one lock,
      // so the two orders agree.
      received.push_back(record(req));
      if (route != Route::Unknown) {
        // A reply without a route never goes to the wiki: the model tests'
        // scripts stay where they were meant.
        const bool wiki = route == Route::WikiList || route == Route::WikiDetail;
        // The first reply that fits is taken, not simply the front one: with a balance and then a
        // chat reply queued, a chat request takes the second and leaves the first waiting.
        auto it = std::find_if(replies.begin(), replies.end(), [&](const Reply& r) {
          return (r.route == Route::Any && !wiki) || r.route == route;
        });
        if (it != replies.end()) {
          reply = std::move(*it);
          replies.erase(it);
        }
      }
    }
    // Reached with the lock released. wiki_list and wiki_detail take it themselves and would
    // deadlock if it were still held.
    if (reply) return plan_for(*reply, dialect, req.body());
    switch (route) {
      case Route::WikiList:
        return wiki_list(req);
      case Route::WikiDetail:
        return wiki_detail(req, model_name);
      case Route::Balance:
        return json_plan(200, {{"is_available", true}, {"balance_infos", json::array()}});
      case Route::Model:
        return json_plan(200, {{"id", model_name}, {"object", "model"}, {"owned_by", "fake"}});
      case Route::Chat:
        // An unscripted chat request gets an error with its reason, so a script that is too short
        // is noticed and not taken for an empty answer.
        return json_plan(
            500,
            {{"error", {{"message", "fake model server: no reply scripted"}, {"type", "fake"}}}});
      default:
        return json_plan(404,
                         {{"error", {{"message", "fake model server: unknown path " + path}}}});
    }
  }

  Plan answer_control(const http::request<http::string_body>& req) {
    // Checked before the path is looked at, so no control call works without the token.
    if (req["X-Control-Token"] != token) return json_plan(403, {{"error", "bad control token"}});
    const std::string_view target = req.target();
    if (req.method() == http::verb::post && target == "/replies") {
      json script = json::parse(req.body(), nullptr, false);
      if (script.is_discarded()) return json_plan(400, {{"error", "the script is not JSON"}});
      if (auto ok = enqueue(script); !ok) return json_plan(400, {{"error", ok.error()}});
      // The count may already be lower than what was just queued, since requests can take replies
      // in between.
      return json_plan(200, {{"pending", pending()}});
    }
    if (req.method() == http::verb::get && target == "/requests")
      return json_plan(200, requests_json());
    if (req.method() == http::verb::post && (target == "/wiki" || target == "/wiki/entries")) {
      json body = json::parse(req.body(), nullptr, false);
      if (body.is_discarded()) return json_plan(400, {{"error", "the wiki body is not JSON"}});
      // "/wiki" replaces the whole wiki, "/wiki/entries" only changes it.
      if (auto ok = put_wiki_entries(body, target == "/wiki"); !ok)
        return json_plan(400, {{"error", ok.error()}});
      return json_plan(200, {{"ok", true}});
    }
    if (req.method() == http::verb::get && target == "/writes") {
      // Held until json_plan has copied the list, as another thread may clear it.
      std::lock_guard lock(mutex);
      return json_plan(200, {{"writes", chunk_writes}});
    }
    if (req.method() == http::verb::get && target == "/pending")
      return json_plan(200, {{"pending", pending()}});
    if (req.method() == http::verb::get && target == "/inflight") {
      std::lock_guard lock(mutex);
      return json_plan(200, {{"most", most_in_flight}});
    }
    if (req.method() == http::verb::post && target == "/reset") {
      clear();
      return json_plan(200, {{"pending", 0}});
    }
    return json_plan(404, {{"error", "unknown control call"}});
  }

  std::size_t pending() const {
    std::lock_guard lock(mutex);
    return replies.size();
  }

  void clear() {
    std::lock_guard lock(mutex);
    replies.clear();
    received.clear();
    chunk_writes.clear();
    // Counted afresh: a reply the client already has may still be finishing
    // its write here, and must not count as open after a reset.
    most_in_flight = 0;
    wiki_entries.clear();
    wiki_details.clear();
    // Raised even though the wiki is now empty, so a client that still holds the old list's tag
    // gets the new list and not a 304.
    ++wiki_version;
  }

  // A request counts from when it has been read until its reply is written
  // or the connection ends.
  // Answers the count of requests counted so far.
  std::uint64_t note_in_flight(int step) {
    std::lock_guard lock(mutex);
    if (step > 0) {
      most_in_flight = std::max(most_in_flight, ++in_flight);
      ++opened;
      // Each smaller count is marked as well: if the 7th request finds two others open, slots 1, 2
      // and 3 all become 7.
      for (std::size_t k = 1; k <= std::min<std::size_t>(in_flight, 64); ++k)
        reached_at[k] = opened;
    } else if (in_flight > 0) {
      --in_flight;
    }
    // For a request that has just been counted this is its own number, which await_open later
    // compares with.
    return opened;
  }

  // Holds a reply until `n` model requests are open at once, this one
  // counted, or a minute has passed (then the test's count shows the lack).
  template <typename Stream>
  net::awaitable<void> await_open(Stream& stream, std::size_t n, std::uint64_t counted_at) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < until) {
      {
        // The inner block frees the lock before the pause. Held across a suspension it would block
        // the other coroutines on this same thread.
        std::lock_guard lock(mutex);
        // Say request 5 waits for n = 2 and slot 2 still holds 3 from earlier: it stays. When
        // request 6 arrives while 5 is open, slot 2 becomes 6 and request 5 goes on, even if 6 has
        // been answered by then.
        if (reached_at[n] >= counted_at) co_return;
      }
      co_await pause(stream, 5);
    }
  }

  template <typename Stream, typename Answer>
  net::awaitable<void> serve(Stream& stream, Answer answer) {
    // Lives as long as the connection, because a read may already have taken in the start of the
    // next request.
    boost::beast::flat_buffer buffer;
    for (;;) {
      // A parser reads one message only, so each request needs a new one.
      http::request_parser<http::string_body> parser;
      // Raised above Beast's default for requests, so that large prompts are not refused.
      parser.body_limit(64 * 1024 * 1024);
      auto [ec, n] = co_await http::async_read(stream, buffer, parser, use_tuple);
      // Also the normal way out, when the client closes the connection between two requests.
      if (ec) co_return;
      const http::request<http::string_body> req = parser.release();
      Plan plan;
      // An exception while answering, such as a wiki entry whose updated_at is not text, becomes a
      // 500 instead of ending the connection without a word.
      try {
        plan = (this->*answer)(req);
      } catch (const std::exception& e) {
        plan = json_plan(500, {{"error", std::string("fake model server: ") + e.what()}});
      }
      auto writing = [this] {
        // The clock is read before the lock is asked for, so waiting for the lock does not shift
        // the time.
        const auto at = monotonic_ns();
        std::lock_guard lock(mutex);
        chunk_writes.push_back(at);
      };
      // Only the model port is counted, so asking the control port for the figures does not change
      // them.
      const bool counted = answer == &Impl::answer_model;
      // Counted before any waiting, so a held request is one of those it waits for.
      const std::uint64_t counted_at = counted ? note_in_flight(+1) : 0;
      if (counted && plan.await_open) co_await await_open(stream, plan.await_open, counted_at);
      const bool kept = co_await write_plan(stream, plan, writing);
      // Runs whether or not the write succeeded, so a client that hangs up does not stay counted.
      if (counted) note_in_flight(-1);
      if (!kept || !req.keep_alive()) co_return;
    }
  }

  net::awaitable<void> serve_tls(tcp::socket socket) {
    ssl::stream<tcp::socket> stream(std::move(socket), tls);
    auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, use_tuple);
    // A client that does not trust the certificate ends here, and only its own connection is
    // affected.
    if (ec) co_return;
    co_await serve(stream, &Impl::answer_model);
    // No close_notify: a dropped reply must look dropped to the client.
    boost::system::error_code ignored;
    stream.lowest_layer().close(ignored);
  }

  net::awaitable<void> serve_control(tcp::socket socket) {
    // The socket lives in this coroutine's frame and is closed when the frame goes.
    co_await serve(socket, &Impl::answer_control);
  }

  template <typename Serve>
  net::awaitable<void> accept_loop(tcp::acceptor& acceptor, Serve serve_one) {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(use_tuple);
      if (ec) co_return;
      // Each event goes out when it is written, as a streaming service
      // sends it, not held back until the last one is acknowledged.
      socket.set_option(tcp::no_delay(true), ec);
      // Each connection runs on its own, so the loop can accept the next at once. The socket is
      // moved into the new coroutine, which from then on owns it.
      net::co_spawn(io, (this->*serve_one)(std::move(socket)), net::detached);
    }
  }

  std::expected<void, std::string> listen(tcp::acceptor& acceptor) {
    boost::system::error_code ec;
    // Port 0 lets the system pick a free one, so several servers can run side by side. The address
    // keeps it reachable from this machine only.
    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return std::unexpected("listen: " + ec.message());
    return {};
  }
};

FakeModelServer::FakeModelServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FakeModelServer::~FakeModelServer() {
  // stop() abandons delays and held replies instead of waiting them out. The join must come before
  // Impl is destroyed, since the thread works on its members.
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::expected<std::unique_ptr<FakeModelServer>, std::string> FakeModelServer::start() {
  auto impl = std::make_unique<Impl>();
  auto certs = make_test_certificates();
  if (!certs) return std::unexpected(certs.error());
  impl->certs = std::move(*certs);
  boost::system::error_code ec;
  impl->tls.use_certificate_chain(net::buffer(impl->certs.server_cert_pem), ec);
  if (!ec)
    impl->tls.use_private_key(net::buffer(impl->certs.server_key_pem), ssl::context::pem, ec);
  if (ec) return std::unexpected("TLS setup: " + ec.message());
  // Both ports are listening before start() returns, so a client can connect straight away without
  // retrying.
  if (auto ok = impl->listen(impl->model_acceptor); !ok) return std::unexpected(ok.error());
  if (auto ok = impl->listen(impl->control_acceptor); !ok) return std::unexpected(ok.error());
  // Refers to the heap object itself, so it stays valid when the pointer is moved into the server
  // at the end.
  Impl& i = *impl;
  net::co_spawn(i.io, i.accept_loop(i.model_acceptor, &Impl::serve_tls), net::detached);
  net::co_spawn(i.io, i.accept_loop(i.control_acceptor, &Impl::serve_control), net::detached);
  // Started last, after the first coroutines are queued: with no work, run() would return at once
  // and the thread would end.
  i.thread = std::thread([&i] { i.io.run(); });
  return std::unique_ptr<FakeModelServer>(new FakeModelServer(std::move(impl)));
}

std::string FakeModelServer::base_url() const {
  // The port is read back from the bound socket, because the system chose it.
  return "https://127.0.0.1:" + std::to_string(impl_->model_acceptor.local_endpoint().port());
}
std::string FakeModelServer::control_url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->control_acceptor.local_endpoint().port());
}
const std::string& FakeModelServer::control_token() const { return impl_->token; }
const std::string& FakeModelServer::ca_pem() const { return impl_->certs.ca_pem; }
std::expected<void, std::string> FakeModelServer::save_ca(const std::filesystem::path& file) const {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << impl_->certs.ca_pem;
  // Catches a failed open as well as a failed write, because the stream stays in its failed state
  // after either.
  if (!out.flush()) return std::unexpected("cannot write " + file.string());
  return {};
}
std::expected<void, std::string> FakeModelServer::script(const nlohmann::json& replies) {
  return impl_->enqueue(replies);
}
std::vector<ReceivedRequest> FakeModelServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  // A copy made under the lock, so the caller can go through it while more requests arrive.
  return impl_->received;
}
std::size_t FakeModelServer::pending() const { return impl_->pending(); }
std::size_t FakeModelServer::most_in_flight() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->most_in_flight;
}
std::expected<void, std::string> FakeModelServer::set_wiki(const nlohmann::json& body) {
  return impl_->put_wiki_entries(body, true);
}
std::expected<void, std::string> FakeModelServer::change_wiki(const nlohmann::json& body) {
  return impl_->put_wiki_entries(body, false);
}
void FakeModelServer::reset() { impl_->clear(); }

}  // namespace quillstead::testing
