/*
 * Takes a chat request to a ChatAnswer or an LlmError. send_chat picks the body for the service,
 * posts it, turns the reply into UTF-8, then either interprets a 200 or maps the status and error
 * text to a failure. chat_with_retry repeats send_chat under one CallDeadline, and the
 * ChatProvider methods pass their parts to the free functions. The key is hidden in an error body
 * before it is mapped and in answer text before it is returned. Nothing here keeps state between
 * calls.
 */
#include "llm/chat.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "json/parse.h"
#include "json/value.h"
#include "llm/stream.h"
#include "text/utf8.h"

namespace quillstead::ai::llm {

namespace {

// `what` must not be empty: find would match at the same place for ever. redact_credentials checks
// this before both of its calls.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  std::string out;
  std::size_t from = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, from)) {
    out.append(text, from, at - from);
    out.append(with);
    from = at + what.size();
  }
  // A match moves `from` past at least one byte, so zero here means no match and `text` stays as
  // it was.
  if (from == 0) return;
  out.append(text, from);
  text = std::move(out);
}

bool contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The first `n` characters of a body, for a refusal's detail.
std::string_view first_chars(std::string_view text, std::size_t n) {
  // Counts decoded characters rather than bytes, so the cut cannot split a multi-byte character.
  // 300 characters of three bytes each give 900 bytes.
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) text::decode_utf8(text, pos);
  return text.substr(0, pos);
}

std::string utf8_repaired(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) text::append_utf8(out, text::decode_utf8(bytes, pos));
  return out;
}

// Joins surrogate pairs by hand: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  std::size_t i = 0;
  auto unit = [&](std::size_t at) -> char16_t {
    // char may be signed; without the cast a byte from 0x80 up would spread sign bits over the
    // other half of the unit.
    const auto a = static_cast<unsigned char>(bytes[at]);
    const auto b = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
  };
  while (i + 1 < bytes.size()) {
    char32_t cp = unit(i);
    i += 2;
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < bytes.size() && unit(i) >= 0xDC00 &&
        unit(i) < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i) - 0xDC00);
      i += 2;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      // A surrogate without its partner uses up only its own two bytes, so the unit after it is
      // still decoded in its own right.
      cp = 0xFFFD;
    }
    text::append_utf8(out, cp);
  }
  // An odd byte at the end is half a unit and shows as one replacement character.
  if (i < bytes.size()) text::append_utf8(out, 0xFFFD);
  return out;
}

// Gives the lowercased value without quotes or blanks, empty when there is none: `text/plain;
// Charset="GBK"; x=1` gives `gbk`.
std::string charset_of(std::string_view content_type) {
  const std::string lower = lower_ascii(content_type);
  const auto at = lower.find("charset=");
  if (at == std::string::npos) return {};
  std::string value = lower.substr(at + 8);
  value = value.substr(0, value.find(';'));
  std::erase_if(value, [](char c) { return c == '"' || c == '\'' || c == ' ' || c == '\t'; });
  return value;
}

// Another character set through ICU; none when ICU does not know it.
std::optional<std::string> decode_with_icu(std::string_view bytes, const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(charset.c_str(), &status);
  if (U_FAILURE(status) || !conv) return std::nullopt;
  // The size counts UTF-16 units. Should the output still not fit, ICU reports a failure status
  // and the function answers none.
  std::u16string units(bytes.size() * 2 + 2, u'\0');
  status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(conv, units.data(), static_cast<int32_t>(units.size()),
                                  bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  // Closed before the status is looked at, so the failure return releases the converter too.
  ucnv_close(conv);
  if (U_FAILURE(status)) return std::nullopt;
  units.resize(static_cast<std::size_t>(n));
  // The units are laid out as little-endian bytes so that decode_utf16 does the surrogate handling
  // for this path as well.
  std::string le;
  le.reserve(units.size() * 2);
  for (char16_t u : units) {
    le += static_cast<char>(u & 0xFF);
    le += static_cast<char>(u >> 8);
  }
  return decode_utf16(le, false);
}

// The pointer refers into `object` and is good only while that value lives unchanged.
const json::Json* member(const json::Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing member counts as 0, but a null is not taken as missing: it goes through strict_integer
// like other values.
std::expected<std::uint64_t, std::string> count_of(const json::Json& object, std::string_view key) {
  const auto* v = member(object, key);
  if (!v) return 0;
  if (auto n = json::strict_integer<std::uint64_t>(*v)) return *n;
  return std::unexpected("`" + std::string(key) + "` is not a token count");
}

// Reads a text-or-null member; a member of another type is a format error.
std::expected<std::optional<std::string>, std::string> text_of(const json::Json& object,
                                                               std::string_view key) {
  const auto* v = member(object, key);
  // This is a success holding an empty optional; callers must test the outer result for a format
  // error first.
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) return std::unexpected("`" + std::string(key) + "` is not a text");
  return v->get<std::string>();
}

// Three outcomes: an error for a wrong type, a null pointer for a missing or null member,
// otherwise a pointer into `object`.
std::expected<const json::Json*, std::string> object_or_null(const json::Json& object,
                                                             std::string_view key) {
  const auto* v = member(object, key);
  if (!v || v->is_null()) return nullptr;
  if (!v->is_object()) return std::unexpected("`" + std::string(key) + "` is not an object");
  return v;
}

// The interpretation of a status-200 chat answer. The usage is reported as
// soon as it is read, so a refused answer is still booked.
LlmResult<ChatAnswer> interpret_completion(std::string_view text, std::string_view key,
                                           std::size_t text_cap, const CallContext& ctx) {
  // The reason passes through redact_credentials as well, so a key repeated in it is not shown.
  auto bad_json = [&](const std::string& why) {
    return std::unexpected(LlmError::malformed(redact_credentials("回答不是 JSON：" + why, key)));
  };
  auto parsed = json::parse_strict(text);
  if (!parsed) return bad_json(parsed.error());
  const json::Json& doc = *parsed;
  if (!doc.is_object()) return bad_json("not an object");
  const auto* choices = member(doc, "choices");
  if (!choices) return bad_json("missing `choices`");
  if (!choices->is_array()) return bad_json("`choices` is not an array");
  auto usage_record = object_or_null(doc, "usage");
  if (!usage_record) return bad_json(usage_record.error());
  auto usage = usage_from_json(*usage_record);
  if (!usage) return bad_json(usage.error());

  // Choices are checked whole before anything is used.
  for (const auto& choice : *choices) {
    if (!choice.is_object()) return bad_json("a choice is not an object");
    auto message = object_or_null(choice, "message");
    if (!message) return bad_json(message.error());
    if (auto f = text_of(choice, "finish_reason"); !f) return bad_json(f.error());
    if (*message) {
      if (auto c = text_of(**message, "content"); !c) return bad_json(c.error());
      if (auto r = text_of(**message, "refusal"); !r) return bad_json(r.error());
    }
  }
  // Shape errors above return before this point; the failures below come after the report. A reply
  // without a usage record reports nothing, though its answer carries zero counts.
  if (*usage_record) ctx.report(*usage);
  if (choices->empty())
    return std::unexpected(LlmError::malformed(redact_credentials("回答里没有内容", key)));
  const auto& first = choices->front();
  // The results are dereferenced unchecked here and below because the loop above has already read
  // the same members of each choice without error.
  const auto finish = *text_of(first, "finish_reason");
  // A 200 reply can still say the service ran out of resources; as a server failure it falls under
  // the kinds that chat_with_retry waits for.
  if (finish == "insufficient_system_resource") return std::unexpected(LlmError::server(503));
  if (finish == "content_filter") return std::unexpected(LlmError::refused());
  std::string content;
  std::optional<std::string> refusal;
  if (const auto* message = *object_or_null(first, "message")) {
    content = text_of(*message, "content")->value_or("");
    refusal = *text_of(*message, "refusal");
  }
  // A refusal counts only when there is no content to use; an answer with both is returned as
  // content.
  if (text::is_blank(content) && refusal && !text::is_blank(*refusal))
    return std::unexpected(LlmError::refused());
  // Measured in bytes before the key is hidden, since the replacement may change the length.
  // Content of exactly `text_cap` bytes passes.
  if (content.size() > text_cap)
    return std::unexpected(LlmError::malformed(std::string(kChatTooLong)));
  return ChatAnswer{redact_credentials(std::move(content), key), *usage, finish == "length"};
}

}  // namespace

std::string json_escaped_key(std::string_view key) {
  if (key.find_first_of("\"\\") == std::string_view::npos) return {};
  const std::string quoted = json::compact_text(json::Json(std::string(key)));
  // Serializing adds a quote at each end, which is cut off: a"b is written "a\"b" and comes back
  // as a\"b.
  return quoted.substr(1, quoted.size() - 2);
}

std::string redact_credentials(std::string text, std::string_view key) {
  if (key.empty()) return text;
  if (const std::string escaped = json_escaped_key(key); !escaped.empty())
    replace_all(text, escaped, kRedacted);
  replace_all(text, key, kRedacted);
  return text;
}

namespace {

json::Json messages_of(const ChatRequest& request) {
  return json::Json::array({{{"content", request.system}, {"role", "system"}},
                            {{"content", request.user}, {"role", "user"}}});
}

}  // namespace

// An unset temperature is sent as 0, and a non-finite one as null because JSON has no number for
// it.
json::Json deepseek_chat_body(std::string_view model, const ChatRequest& request) {
  json::Json body = json::Json::object();
  body["max_tokens"] = request.max_tokens;
  body["messages"] = messages_of(request);
  body["model"] = model;
  body["response_format"] = {{"type", "json_object"}};
  if (!request.temperature)
    body["temperature"] = 0;
  else if (std::isfinite(*request.temperature))
    body["temperature"] = static_cast<double>(*request.temperature);
  else
    body["temperature"] = nullptr;
  body["thinking"] = {{"type", "disabled"}};
  return body;
}

// The token limit has another member name than in deepseek_chat_body, and `request.temperature` is
// not sent at all.
json::Json openai_chat_body(std::string_view model, const ChatRequest& request) {
  json::Json body = json::Json::object();
  body["max_completion_tokens"] = request.max_tokens;
  body["messages"] = messages_of(request);
  body["model"] = model;
  body["response_format"] = {{"type", "json_object"}};
  return body;
}

std::string write_body(const json::Json& body) { return json::compact_text(body); }

// The status decides first; the body is searched only for statuses not settled by then. The detail
// quotes the body, so the key must be hidden before the call.
LlmError map_deepseek_error(std::uint16_t status, std::string_view body) {
  if (status == 401) return LlmError::bad_key();
  if (status == 402) return LlmError::no_balance();
  if (status == 429) return LlmError::rate_limited();
  if (status >= 500 && status <= 599) return LlmError::server(status);
  if (contains(body, "Content Exists Risk") || contains(body, "content_filter"))
    return LlmError::refused();
  return LlmError::rejected("HTTP " + std::to_string(status) + ": " +
                            std::string(first_chars(body, 300)));
}

// Tests the cases special to this service, then leaves the rest to map_deepseek_error. They must
// come first, or a 403 for a barred region would end as a plain rejection.
LlmError map_openai_error(std::uint16_t status, std::string_view body) {
  if (status == 400 && contains(body, "content_policy_violation")) return LlmError::refused();
  if (status == 403 && contains(body, "unsupported_country")) return LlmError::region();
  if (status == 403 && !body.empty() &&
      contains(lower_ascii(body), "country, region, or territory"))
    return LlmError::region();
  // A 429 may mean an exhausted account rather than too many requests. Left to the shared mapping
  // it would become RateLimited, and waiting does not refill an account.
  if (status == 429) {
    for (std::string_view code : {"insufficient_quota", "credit_balance_exhausted",
                                  "spend_limit_exceeded", "usage_limit_exceeded"})
      if (contains(body, code)) return LlmError::no_balance();
  }
  return map_deepseek_error(status, body);
}

std::expected<TokenUsage, std::string> usage_from_json(const nlohmann::json* usage) {
  if (!usage || usage->is_null()) return TokenUsage{};
  if (!usage->is_object()) return std::unexpected("`usage` is not an object");
  auto prompt = count_of(*usage, "prompt_tokens");
  if (!prompt) return std::unexpected(prompt.error());
  auto output = count_of(*usage, "completion_tokens");
  if (!output) return std::unexpected(output.error());
  auto optional_count =
      [&](std::string_view key) -> std::expected<std::optional<std::uint64_t>, std::string> {
    const auto* v = member(*usage, key);
    if (!v || v->is_null()) return std::nullopt;
    if (auto n = json::strict_integer<std::uint64_t>(*v)) return *n;
    return std::unexpected("`" + std::string(key) + "` is not a token count");
  };
  auto hit = optional_count("prompt_cache_hit_tokens");
  if (!hit) return std::unexpected(hit.error());
  auto miss = optional_count("prompt_cache_miss_tokens");
  if (!miss) return std::unexpected(miss.error());
  auto details = object_or_null(*usage, "prompt_tokens_details");
  if (!details) return std::unexpected(details.error());
  std::optional<std::uint64_t> cached;
  if (*details) {
    auto c = count_of(**details, "cached_tokens");
    if (!c) return std::unexpected(c.error());
    cached = *c;
  }
  // With both cache counts present they are used as given; one alone is not used, and the split
  // comes from `cached_tokens` instead.
  if (*hit && *miss) return TokenUsage{**hit, **miss, *output};
  // The cap keeps the unsigned subtraction below from wrapping. With 100 prompt tokens, 30 cached
  // gives 30 and 70, while 120 cached gives 100 and 0.
  const std::uint64_t from_cache = cached ? std::min(*cached, *prompt) : 0;
  return TokenUsage{from_cache, *prompt - from_cache, *output};
}

// A byte-order mark outranks the declared charset and is dropped from the text. A charset that ICU
// cannot decode falls back to repaired UTF-8, so there is no failure to handle.
std::string decode_body(std::string_view bytes, std::string_view content_type) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return utf8_repaired(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
  const std::string charset = charset_of(content_type);
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return utf8_repaired(bytes);
  if (auto decoded = decode_with_icu(bytes, charset)) return *decoded;
  return utf8_repaired(bytes);
}

// For 1000 tokens this is 16384 + 32000 = 48384 bytes, unless `kChatBodyCap` is lower.
std::size_t reply_byte_cap(std::uint32_t max_tokens) {
  constexpr std::size_t kFloor = 16 * 1024;
  constexpr std::size_t kPerToken = 32;
  return std::min(kChatBodyCap, kFloor + kPerToken * max_tokens);
}

// The end is fixed at construction, so one object must serve all attempts of a call; a new one per
// attempt would restart the budget.
CallDeadline::CallDeadline(const HttpClientSettings& settings)
    : total_(settings.total_timeout),
      end_(std::chrono::steady_clock::now() + settings.call_budget) {}

std::chrono::milliseconds CallDeadline::left() const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      end_ - std::chrono::steady_clock::now());
  // Never negative once the end has passed. The cast drops fractions, so under a millisecond
  // counts as nothing left.
  return std::max(left, std::chrono::milliseconds(0));
}

// May be zero; the HTTP client raises that to one millisecond, because curl reads zero as no
// limit.
std::chrono::milliseconds CallDeadline::attempt_limit() const { return std::min(total_, left()); }

// Strictly more than the pause: with 3000 ms left, a 3 s pause would leave no time for the
// attempt.
bool CallDeadline::allows(std::chrono::milliseconds pause) const { return left() > pause; }

RetryWait real_retry_wait() {
  return [](std::chrono::seconds how_long, std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // Nobody notifies this variable and the predicate stays false, so only the timeout or a stop
    // ends the wait. A stop requested earlier ends it at once.
    cv.wait_for(lock, stop, how_long, [] { return false; });
    return !stop.stop_requested();
  };
}

// This and the four selectors below treat a service other than DeepSeek as OpenAI, so a new
// enumerator needs a branch in each.
std::string_view display_name(Service service) {
  return service == Service::DeepSeek ? "DeepSeek" : "OpenAI";
}

PriceTriple prices_of(Service service) {
  return service == Service::DeepSeek ? PriceTriple{40, 2000, 8000} : PriceTriple{540, 5400, 32400};
}

std::string_view chat_endpoint(Service service) {
  return service == Service::DeepSeek ? "/chat/completions" : "/v1/chat/completions";
}

ErrorMapping error_mapping_of(Service service) {
  return service == Service::DeepSeek ? &map_deepseek_error : &map_openai_error;
}

nlohmann::json chat_body(const ProviderParts& parts, const ChatRequest& request) {
  return parts.service == Service::DeepSeek ? deepseek_chat_body(parts.model, request)
                                            : openai_chat_body(parts.model, request);
}

LlmResult<ChatAnswer> send_chat(const ProviderParts& parts, const ChatRequest& request,
                                const CallContext& ctx,
                                std::optional<std::chrono::milliseconds> limit) {
  HttpRequest http;
  // Left empty, the client's own whole-request limit applies.
  http.total_timeout = limit;
  http.method = HttpMethod::Post;
  http.path = std::string(chat_endpoint(parts.service));
  http.json_body = write_body(chat_body(parts, request));
  http.bearer_key = parts.api_key;
  auto response = parts.client->send(http, ctx.stop);
  if (!response) {
    // An oversized body is a bad reply rather than a network failure, so ends_paid_work stops
    // further calls for it.
    if (response.error().kind == HttpFailure::Kind::TooLarge)
      return std::unexpected(LlmError::malformed(std::string(kChatTooLong)));
    if (response.error().kind == HttpFailure::Kind::Silent)
      return std::unexpected(LlmError::unanswered(response.error().message));
    // An abandoned request lands here too and looks like a network failure; chat_with_retry asks
    // `ctx.abandoned()` to tell it apart.
    return std::unexpected(LlmError::network(response.error().message));
  }
  std::string text = decode_body(response->body, response->head.content_type);
  // The key is hidden in the full text before mapping, since the cut to 300 characters could leave
  // part of a key that no longer matches. Other 2xx statuses count as errors as well.
  if (response->head.status != 200)
    return std::unexpected(error_mapping_of(parts.service)(
        response->head.status, redact_credentials(std::move(text), parts.api_key)));
  return interpret_completion(text, parts.api_key, reply_byte_cap(request.max_tokens), ctx);
}

LlmResult<ChatAnswer> chat_with_retry(const ProviderParts& parts, const ChatRequest& request,
                                      const CallContext& ctx) {
  constexpr unsigned kAttempts = 4;
  // The conditional makes a temporary either way, and binding it to a const reference keeps it
  // alive until the function returns.
  const RetryWait& wait = parts.wait ? parts.wait : real_retry_wait();
  const CallDeadline deadline(parts.client->settings());
  for (unsigned attempt = 1;; ++attempt) {
    auto result = send_chat(parts, request, ctx, deadline.attempt_limit());
    if (result || !result.error().transient() || attempt == kAttempts || ctx.abandoned())
      return result;
    // Failures before the last attempt give pauses of 10, 20 and 30 s when rate limited, otherwise
    // 3, 6 and 9 s.
    const auto pause = std::chrono::seconds(
        attempt * (result.error().kind() == LlmError::Kind::RateLimited ? 10 : 3));
    // No further attempt fits in what is left of the call: this failure stands.
    if (!deadline.allows(pause)) return result;
    // A stop during the pause replaces the last failure with this one and starts no further
    // attempt.
    if (!wait(pause, ctx.stop)) return std::unexpected(LlmError::network("abandoned"));
  }
}

LlmResult<ChatAnswer> ChatProvider::chat(ChatRequest request, const CallContext& ctx) const {
  return send_chat(parts_, request, ctx);
}

LlmResult<ChatAnswer> ChatProvider::chat_with_retry(ChatRequest request,
                                                    const CallContext& ctx) const {
  // The qualifier is needed: the member of the same name hides the free function.
  return llm::chat_with_retry(parts_, request, ctx);
}

LlmResult<ChatAnswer> ChatProvider::chat_stream(ChatRequest request, DeltaCallback on_delta,
                                                const CallContext& ctx) const {
  return llm::chat_stream(parts_, std::move(request), std::move(on_delta), ctx);
}

}  // namespace quillstead::ai::llm
