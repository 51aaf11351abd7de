// Streamed chat: our own server-sent-event line reader and the routine both
// providers share. The reader gives the same events however the bytes are
// split; a line longer than its cap is refused instead of buffered.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ai/llm/chat.h"

namespace quillstead::ai::llm {

inline constexpr std::size_t kSseLineCap = std::size_t{1} << 20;

// Splits bytes into lines at line feeds and lines into events: "data:"
// payloads joined by line feeds, dispatched at an empty line.
class SseReader {
 public:
  enum class Status : std::uint8_t { Ok, BadEncoding, LineTooLong, Stopped };
  // Called with each event's joined data; returns false to stop reading.
  using EventHandler = std::function<bool(std::string_view data)>;

  explicit SseReader(std::size_t line_cap = kSseLineCap) : line_cap_(line_cap) {}

  // Feeds one piece. After a status other than Ok the reader must not be fed
  // again.
  Status feed(std::string_view piece, const EventHandler& on_event);

 private:
  Status take_line(std::string_view line, const EventHandler& on_event);

  std::size_t line_cap_;
  std::string partial_;  // an incomplete last line
  std::string data_;     // the event being collected
  bool has_data_ = false;
};

// Hides the key in streamed text before any of it is handed on. A tail that
// could be the start of the key is kept back until the next text rules it
// out, so a key split across two deltas is still caught.
class KeyHidingBuffer {
 public:
  explicit KeyHidingBuffer(std::string_view key) : key_(key), finder_(key_.begin(), key_.end()) {}
  // Adds text; answers the part that is safe to hand on now (maybe empty).
  // The view lives until the next call and may point into `text`.
  std::string_view push(std::string_view text);
  // Everything still held; the view lives until the next call.
  std::string_view finish();

 private:
  std::string_view release(std::size_t hold);
  std::size_t held_tail(std::string_view text) const;
  std::string_view key_;
  std::boyer_moore_horspool_searcher<std::string_view::const_iterator> finder_;
  std::string pending_;
  std::string out_;
};

struct StreamInputs {
  nlohmann::json body;  // the provider's plain chat body; adjusted here
  std::string_view endpoint;
  std::string_view api_key;
  DeltaCallback on_delta;
  const HttpClient* client = nullptr;
  ErrorMapping map_error = nullptr;
  RetryWait wait;  // empty: real waits
};

LlmResult<ChatAnswer> read_chat_stream(StreamInputs inputs, const CallContext& ctx);

// A provider's streamed chat: its plain body, endpoint, key and mapping.
LlmResult<ChatAnswer> chat_stream(const ProviderParts& parts, ChatRequest request,
                                  DeltaCallback on_delta, const CallContext& ctx);

}  // namespace quillstead::ai::llm
