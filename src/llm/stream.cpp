#include "llm/stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/parse.h"
#include "text/utf8.h"

namespace quillstead::ai::llm {

namespace {

// Strict UTF-8 (no overlong forms, surrogates or values past U+10FFFF) as a
// shift-based automaton: each byte's table word holds, for every state, the
// bit offset of the next state, so a byte costs a load, a shift and a mask.
enum Utf8State : unsigned {
  kAccept = 0,
  kError = 6,
  kTail1 = 12,
  kTail2 = 18,
  kTail3 = 24,
  kAfterE0 = 30,  // needs A0–BF
  kAfterED = 36,  // needs 80–9F
  kAfterF0 = 42,  // needs 90–BF
  kAfterF4 = 48,  // needs 80–8F
};

constexpr std::array<std::uint64_t, 256> utf8_table() {
  std::array<std::uint64_t, 256> table{};
  constexpr unsigned kStates[] = {kAccept,  kError,   kTail1,   kTail2,  kTail3,
                                  kAfterE0, kAfterED, kAfterF0, kAfterF4};
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::uint64_t word = 0;
    for (unsigned from : kStates) {
      unsigned to = kError;
      const bool cont = byte >= 0x80 && byte <= 0xBF;
      switch (from) {
        case kAccept:
          if (byte < 0x80)
            to = kAccept;
          else if (byte >= 0xC2 && byte <= 0xDF)
            to = kTail1;
          else if (byte == 0xE0)
            to = kAfterE0;
          else if (byte == 0xED)
            to = kAfterED;
          else if (byte >= 0xE1 && byte <= 0xEF)
            to = kTail2;
          else if (byte == 0xF0)
            to = kAfterF0;
          else if (byte >= 0xF1 && byte <= 0xF3)
            to = kTail3;
          else if (byte == 0xF4)
            to = kAfterF4;
          break;
        case kTail1:
          to = cont ? kAccept : kError;
          break;
        case kTail2:
          to = cont ? kTail1 : kError;
          break;
        case kTail3:
          to = cont ? kTail2 : kError;
          break;
        case kAfterE0:
          to = byte >= 0xA0 && byte <= 0xBF ? kTail1 : kError;
          break;
        case kAfterED:
          to = byte >= 0x80 && byte <= 0x9F ? kTail1 : kError;
          break;
        case kAfterF0:
          to = byte >= 0x90 && byte <= 0xBF ? kTail2 : kError;
          break;
        case kAfterF4:
          to = byte >= 0x80 && byte <= 0x8F ? kTail2 : kError;
          break;
        default:
          break;
      }
      word |= std::uint64_t{to} << from;
    }
    table[byte] = word;
  }
  return table;
}

constexpr auto kUtf8Table = utf8_table();

// Whole characters at `p` when at least four bytes remain: the length of
// a valid one, or 0 when the automaton must judge byte by byte.
inline std::size_t whole_char(const unsigned char* p) {
  const unsigned c = p[0];
  const auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  // Three-byte forms first: most of Chinese text.
  if (in(c, 0xE0, 0xEF))
    return in(p[1], c == 0xE0 ? 0xA0 : 0x80, c == 0xED ? 0x9F : 0xBF) && (p[2] & 0xC0) == 0x80 ? 3
                                                                                               : 0;
  if (in(c, 0xC2, 0xDF)) return (p[1] & 0xC0) == 0x80 ? 2 : 0;
  if (in(c, 0xF0, 0xF4))
    return in(p[1], c == 0xF0 ? 0x90 : 0x80, c == 0xF4 ? 0x8F : 0xBF) && (p[2] & 0xC0) == 0x80 &&
                   (p[3] & 0xC0) == 0x80
               ? 4
               : 0;
  return 0;
}

}  // namespace

// The next line feed in [p, end), checking the bytes before it as UTF-8 on
// the way; nullptr when the piece ends first. The check stops at the line's
// first bad byte (a line feed inside a character is one) and sets
// `line_bad_`; the search then goes on without it.
const char* SseReader::next_line_feed(const char* from, const char* stop) {
  const auto* p = reinterpret_cast<const unsigned char*>(from);
  const auto* const end = reinterpret_cast<const unsigned char*>(stop);
  std::uint64_t state = utf8_state_;
  while (!line_bad_ && p < end) {
    if (state == kAccept) {
#if defined(__SSE2__)
      // ASCII other than the line feed, thirty-two bytes at a time.
      const __m128i feed = _mm_set1_epi8('\n');
      auto marked = [feed](const unsigned char* at) {  // high bytes and line feeds
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_or_si128(v, _mm_cmpeq_epi8(v, feed));
      };
      while (end - p >= 64 &&
             !_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(marked(p), marked(p + 16)),
                                             _mm_or_si128(marked(p + 32), marked(p + 48)))))
        p += 64;
      while (end - p >= 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const auto lo =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(a, _mm_cmpeq_epi8(a, feed))));
        const auto hi =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(b, _mm_cmpeq_epi8(b, feed))));
        if (lo | hi) {
          p += lo ? std::countr_zero(lo) : 16 + std::countr_zero(hi);
          break;
        }
        p += 32;
      }
#endif
      while (p < end && *p < 0x80 && *p != '\n') ++p;
      if (p == end) break;
      if (*p == '\n') {
        utf8_state_ = state;
        return reinterpret_cast<const char*>(p);
      }
      // A run of characters, as Chinese text has them, without going back
      // to the ASCII loop after each one.
      while (end - p >= 4 && *p >= 0x80) {
        const std::size_t n = whole_char(p);
        if (n == 0) break;
        p += n;
      }
      if (p == end || *p < 0x80) continue;
    }
    state = (kUtf8Table[*p] >> state) & 63;
    if (state == kError) {
      line_bad_ = true;
      break;
    }
    ++p;
  }
  utf8_state_ = state;
  if (p == end) return nullptr;
  return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
}

SseReader::Status SseReader::feed_piece(std::string_view piece, Sink on_event) {
  const char* at = piece.data();
  const char* const end = at + piece.size();
  while (at < end) {
    const char* nl = next_line_feed(at, end);
    const std::string_view line(at, static_cast<std::size_t>((nl ? nl : end) - at));
    if (partial_.size() + line.size() > line_cap_) return Status::LineTooLong;
    if (!nl) {
      partial_.append(line);
      break;
    }
    if (line_bad_) return Status::BadEncoding;
    Status status;
    if (partial_.empty()) {
      status = take_line(line, true, on_event);
    } else {
      partial_.append(line);
      status = take_line(partial_, false, on_event);
      partial_.clear();
    }
    if (status != Status::Ok) return status;
    at = nl + 1;
  }
  keep_data();
  return Status::Ok;
}

// The piece goes away after feed: an event still open keeps its own copy.
void SseReader::keep_data() {
  if (!data_is_view_) return;
  data_.assign(data_view_);
  data_is_view_ = false;
}

SseReader::Status SseReader::take_line(std::string_view line, bool in_piece, Sink on_event) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) {
    if (!has_data_) return Status::Ok;
    has_data_ = false;
    const bool go_on = on_event(data_is_view_ ? data_view_ : std::string_view(data_));
    data_is_view_ = false;
    data_.clear();
    return go_on ? Status::Ok : Status::Stopped;
  }
  if (!line.starts_with("data:")) return Status::Ok;
  line.remove_prefix(5);
  if (line.starts_with(' ')) line.remove_prefix(1);
  if (!has_data_) {
    has_data_ = true;
    if (in_piece) {
      data_view_ = line;
      data_is_view_ = true;
    } else {
      data_.assign(line);
    }
    return Status::Ok;
  }
  keep_data();
  // One event's data is held whole; keep it within an answer's size.
  if (data_.size() + line.size() + 1 > kChatBodyCap) return Status::LineTooLong;
  data_ += '\n';
  data_.append(line);
  return Status::Ok;
}

KeyHidingBuffer::KeyHidingBuffer(std::string_view key)
    : key_(key), escaped_(json_escaped_key(key)) {
  for (std::size_t i = 0; i + 1 < key_.size(); ++i)
    ends_prefix_[static_cast<unsigned char>(key_[i])] = true;
}

namespace {

#if defined(__SSE2__)
// Which of the starts t[i..i+15] have the needle's first and last bytes.
[[gnu::always_inline]] inline unsigned candidates(const unsigned char* t, std::size_t i,
                                                  std::size_t n, __m128i first, __m128i final) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + n - 1));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, final))));
}

bool any_match(const unsigned char* t, std::size_t i, unsigned hits, std::string_view needle) {
  for (; hits; hits &= hits - 1)
    if (std::memcmp(t + i + std::countr_zero(hits), needle.data(), needle.size()) == 0) return true;
  return false;
}
#endif

// Whether `needle` (two bytes or more) occurs in `text`. With SSE2, sixteen
// starts at a time by the needle's first and last bytes, the last block
// overlapping the one before it; otherwise, and for short texts, find().
bool holds(std::string_view text, std::string_view needle) {
  const std::size_t n = needle.size();
  if (text.size() < n) return false;
#if defined(__SSE2__)
  const std::size_t starts = text.size() - n + 1;
  if (n >= 2 && starts >= 16) {
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i final = _mm_set1_epi8(needle.back());
    std::size_t i = 0;
    for (; i + 32 <= starts; i += 32) {
      const unsigned lo = candidates(t, i, n, first, final);
      const unsigned hi = candidates(t, i + 16, n, first, final);
      if ((lo | hi) && (any_match(t, i, lo, needle) || any_match(t, i + 16, hi, needle)))
        return true;
    }
    for (; i + 16 <= starts; i += 16)
      if (any_match(t, i, candidates(t, i, n, first, final), needle)) return true;
    if (i == starts) return false;
    const std::size_t last = starts - 16;
    return any_match(t, last, candidates(t, last, n, first, final) & (0xFFFFu << (i - last)),
                     needle);
  }
#endif
  return text.find(needle) != std::string_view::npos;
}

}  // namespace

bool KeyHidingBuffer::may_hide(std::string_view text) const {
  return holds(text, key_) || (!escaped_.empty() && holds(text, escaped_));
}

std::size_t KeyHidingBuffer::held_tail(std::string_view text) const {
  // The longest proper prefix of the key that the text ends with.
  if (text.empty() || !ends_prefix_[static_cast<unsigned char>(text.back())]) return 0;
  const char last = text.back();
  for (std::size_t len = std::min(key_.size() - 1, text.size()); len > 0; --len) {
    if (key_[len - 1] == last && text::is_char_boundary(key_, len) &&
        text.ends_with(key_.substr(0, len)))
      return len;
  }
  return 0;
}

std::string_view KeyHidingBuffer::push(std::string_view text) {
  if (key_.empty()) return text;
  if (pending_.empty() && !may_hide(text)) {
    // Nothing held and nothing to hide: hand on the text itself.
    const std::size_t hold = held_tail(text);
    if (hold > 0) pending_.assign(text.substr(text.size() - hold));
    return text.substr(0, text.size() - hold);
  }
  pending_.append(text);
  pending_ = redact_credentials(std::move(pending_), key_);
  return release(held_tail(pending_));
}

std::string_view KeyHidingBuffer::finish() {
  pending_ = redact_credentials(std::move(pending_), key_);
  return release(0);
}

std::string_view KeyHidingBuffer::release(std::size_t hold) {
  const std::size_t cut = pending_.size() - hold;
  out_.assign(pending_, 0, cut);
  pending_.erase(0, cut);
  return out_;
}

namespace {

constexpr std::string_view kBroken = kStreamBroken;
constexpr std::string_view kIncomplete = "续写未完整接收";
constexpr std::string_view kStreamTooLong = "续写的回复太长";

LlmError bad_frame() { return LlmError::bad_reply("流式回答格式有误"); }

// The wire bytes of a stream answering `max_tokens`: its text under the
// reply cap, each token in an event of its own with the service's framing,
// and room for comments and the usage.
std::size_t stream_byte_cap(std::uint32_t max_tokens) {
  return kChatBodyCap + std::size_t{1024} * max_tokens;
}

// The reading state of one status-200 attempt.
class StreamReading {
 public:
  StreamReading(std::string_view key, const DeltaCallback& on_delta, std::uint32_t max_tokens)
      : hidden_(key),
        on_delta_(on_delta),
        text_cap_(reply_byte_cap(max_tokens)),
        wire_cap_(stream_byte_cap(max_tokens)) {}

  // Counts a piece off the wire; false once the stream is longer than any
  // honest answer to the request.
  bool take(std::size_t bytes) {
    received_ = true;
    wire_ += bytes;
    if (wire_ <= wire_cap_) return true;
    failure_ = too_long();
    return false;
  }

  // Handles one event's text; false once reading must end.
  bool dispatch(std::string_view data) {
    if (text::trim_white(data) == "[DONE]") {
      done_ = true;
      if (auto failure = flush(true)) failure_ = std::move(*failure);
      return false;
    }
    if (auto failure = read_frame(data)) {
      failure_ = std::move(*failure);
      return false;
    }
    return true;
  }

  void fail(LlmError error) { failure_ = std::move(error); }
  const std::optional<LlmError>& failure() const { return failure_; }
  bool received() const { return received_; }
  bool delivered() const { return !answer_.empty(); }
  const std::optional<TokenUsage>& usage() const { return usage_; }

  // How the attempt ends once the body has. An answer that began and then
  // stopped short of "[DONE]" (an HTML page, a whole JSON answer, a cut-off
  // stream) is the service's fault, not the network's: only an empty body
  // counts as no answer and may be tried again.
  LlmResult<ChatAnswer> finish() {
    if (failure_) return std::unexpected(*failure_);
    if (done_ && !text::is_blank(answer_))
      return ChatAnswer{std::move(answer_), usage_.value_or(TokenUsage{}), truncated_};
    if (!received_) return std::unexpected(LlmError::network(std::string(kIncomplete)));
    return std::unexpected(LlmError::bad_reply(std::string(kIncomplete)));
  }

 private:
  static LlmError too_long() { return LlmError::bad_reply(std::string(kStreamTooLong)); }

  std::optional<LlmError> read_frame(std::string_view data) {
    auto parsed = json::parse_strict(data);
    if (!parsed || !parsed->is_object()) return bad_frame();
    const json::Json& frame = *parsed;
    const auto error = frame.find("error");
    if (error != frame.end() && !error->is_null()) return LlmError::bad_reply("服务商中断了续写");
    const auto usage = frame.find("usage");
    const auto choices = frame.find("choices");
    if (choices != frame.end() && !choices->is_array()) return bad_frame();
    if (choices != frame.end())
      for (const auto& choice : *choices)
        if (!valid_choice(choice)) return bad_frame();
    if (usage != frame.end() && !usage->is_null()) {
      auto counted = usage_from_json(&*usage);
      if (!counted) return bad_frame();
      usage_ = *counted;
    }
    if (choices == frame.end() || choices->empty()) return std::nullopt;
    const auto& first = choices->front();
    const auto finish = first.find("finish_reason");
    if (finish != first.end() && finish->is_string()) {
      const auto& reason = finish->get_ref<const std::string&>();
      if (reason == "insufficient_system_resource") return LlmError::server(503);
      if (reason == "content_filter") return LlmError::refused();
      if (reason == "length") truncated_ = true;
    }
    const auto delta = first.find("delta");
    if (delta == first.end() || delta->is_null()) return std::nullopt;
    const auto refusal = delta->find("refusal");
    if (refusal != delta->end() && refusal->is_string() &&
        !refusal->get_ref<const std::string&>().empty())
      return LlmError::refused();
    const auto content = delta->find("content");
    if (content != delta->end() && content->is_string()) {
      incoming_ = content->get_ref<const std::string&>();
      return flush(false);
    }
    return std::nullopt;
  }

  static bool text_or_null(const json::Json& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() || it->is_string();
  }

  static bool valid_choice(const json::Json& choice) {
    if (!choice.is_object() || !text_or_null(choice, "finish_reason")) return false;
    const auto delta = choice.find("delta");
    if (delta == choice.end() || delta->is_null()) return true;
    return delta->is_object() && text_or_null(*delta, "content") && text_or_null(*delta, "refusal");
  }

  // Nothing past the reply cap is kept or handed on.
  std::optional<LlmError> flush(bool final) {
    const std::string_view piece = final ? hidden_.finish() : hidden_.push(incoming_);
    if (piece.empty()) return std::nullopt;
    if (answer_.size() + piece.size() > text_cap_) return too_long();
    answer_.append(piece);
    if (on_delta_ && *on_delta_) (*on_delta_)(piece);
    return std::nullopt;
  }

  KeyHidingBuffer hidden_;
  const DeltaCallback& on_delta_;
  std::string_view incoming_;
  std::string answer_;
  std::optional<TokenUsage> usage_;
  std::size_t text_cap_;
  std::size_t wire_cap_;
  std::size_t wire_ = 0;
  bool received_ = false;  // a non-empty piece of the body arrived
  bool truncated_ = false;
  bool done_ = false;
  std::optional<LlmError> failure_;
};

}  // namespace

LlmResult<ChatAnswer> read_chat_stream(StreamInputs inputs, const CallContext& ctx) {
  const std::uint32_t max_tokens = inputs.max_tokens;
  inputs.body.erase("response_format");
  inputs.body["stream"] = true;
  inputs.body["stream_options"] = {{"include_usage", true}};
  HttpRequest request;
  request.method = HttpMethod::Post;
  request.path = std::string(inputs.endpoint);
  request.json_body = write_body(inputs.body);
  request.bearer_key = std::string(inputs.api_key);
  const RetryWait wait = inputs.wait ? inputs.wait : real_retry_wait();
  const CallDeadline deadline(inputs.client->settings());

  constexpr unsigned kAttempts = 3;
  for (unsigned attempt = 1;; ++attempt) {
    request.total_timeout = deadline.attempt_limit();
    HttpResponseHead head;
    std::string error_body;
    std::optional<StreamReading> reading;
    SseReader reader;

    auto on_head = [&](const HttpResponseHead& h) {
      head = h;
      if (head.status == 200) reading.emplace(inputs.api_key, inputs.on_delta, max_tokens);
      return true;
    };
    auto on_piece = [&](std::string_view piece) {
      if (!reading) {
        // The first part of an error body is all the mapping reads.
        error_body.append(
            piece.substr(0, std::min(piece.size(), kChatBodyCap - error_body.size())));
        return error_body.size() < kChatBodyCap;
      }
      if (!reading->take(piece.size())) return false;
      switch (reader.feed(piece, [&](std::string_view data) { return reading->dispatch(data); })) {
        case SseReader::Status::Ok:
          return true;
        case SseReader::Status::Stopped:
          return false;
        case SseReader::Status::BadEncoding:
          reading->fail(LlmError::bad_reply("流式文本编码有误"));
          return false;
        case SseReader::Status::LineTooLong:
          reading->fail(LlmError::bad_reply(std::string(kStreamTooLong)));
          return false;
      }
      return false;
    };
    auto sent = inputs.client->stream(request, ctx.stop, on_head, on_piece);
    if (reading && reading->usage()) ctx.report(*reading->usage());

    LlmResult<ChatAnswer> outcome = std::unexpected(LlmError::network(std::string(kBroken)));
    if (!sent) {
      if (sent.error().kind == HttpFailure::Kind::Abandoned)
        return std::unexpected(LlmError::network("abandoned"));
      // A failure that an event already gave stands. A service that let the
      // time run out before any text did not answer (bytes that never made
      // text, a drip say, still rule out another attempt); a broken read
      // otherwise, which cuts off an answer that had begun.
      if (reading && reading->failure())
        outcome = std::unexpected(*reading->failure());
      else if (sent.error().kind == HttpFailure::Kind::Silent && !(reading && reading->delivered()))
        outcome = std::unexpected(LlmError::unanswered(std::string(kBroken)));
      else if (reading && reading->received())
        outcome = std::unexpected(LlmError::bad_reply(std::string(kBroken)));
    } else if (reading) {
      outcome = reading->finish();
    } else {
      outcome = std::unexpected(inputs.map_error(
          head.status,
          redact_credentials(decode_body(error_body, head.content_type), inputs.api_key)));
    }
    const auto pause = std::chrono::seconds(2 * attempt);
    if (outcome || !outcome.error().transient() || (reading && reading->received()) ||
        attempt == kAttempts || ctx.abandoned() || !deadline.allows(pause))
      return outcome;
    if (!wait(pause, ctx.stop)) return std::unexpected(LlmError::network("abandoned"));
  }
}

LlmResult<ChatAnswer> chat_stream(const ProviderParts& parts, ChatRequest request,
                                  DeltaCallback on_delta, const CallContext& ctx) {
  StreamInputs inputs;
  inputs.body = chat_body(parts, request);
  inputs.max_tokens = request.max_tokens;
  inputs.endpoint = chat_endpoint(parts.service);
  inputs.api_key = parts.api_key;
  inputs.on_delta = std::move(on_delta);
  inputs.client = parts.client.get();
  inputs.map_error = error_mapping_of(parts.service);
  inputs.wait = parts.wait;
  return read_chat_stream(std::move(inputs), ctx);
}

}  // namespace quillstead::ai::llm
