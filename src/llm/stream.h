// Streamed chat: our own server-sent-event line reader and the routine both
// providers share. The reader gives the same events however the bytes are
// split; a line longer than its cap is refused instead of buffered.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "llm/chat.h"

namespace quillstead::ai::llm {

inline constexpr std::size_t kSseLineCap = std::size_t{1} << 20;

// The detail of a streamed answer whose read broke off after it began.
inline constexpr std::string_view kStreamBroken = "续写连接中断";

// Splits bytes into lines at line feeds and lines into events: "data:"
// payloads joined by line feeds, dispatched at an empty line. One pass over
// each piece finds the line feeds and checks the bytes as UTF-8 (the check's
// state runs on across pieces); a line that is not UTF-8 is refused when it
// is complete, so the outcome is the same however the bytes are split. An
// event whose one data line lies inside the piece being fed is handed on
// without a copy.
class SseReader {
 public:
  enum class Status : std::uint8_t { Ok, BadEncoding, LineTooLong, Stopped };

  explicit SseReader(std::size_t line_cap = kSseLineCap) : line_cap_(line_cap) {}

  // Feeds one piece; `on_event(std::string_view data)` is called with each
  // event's joined data and returns false to stop reading. After a status
  // other than Ok the reader must not be fed again.
  template <typename Handler>
  Status feed(std::string_view piece, Handler&& on_event) {
    using H = std::remove_reference_t<Handler>;
    return feed_piece(piece, {const_cast<void*>(static_cast<const void*>(&on_event)),
                              [](void* h, std::string_view data) -> bool {
                                return (*static_cast<H*>(h))(data);
                              }});
  }

 private:
  // The caller's handler, called without a std::function per piece.
  struct Sink {
    void* handler;
    bool (*call)(void*, std::string_view);
    bool operator()(std::string_view data) const { return call(handler, data); }
  };
  Status feed_piece(std::string_view piece, Sink on_event);
  // `in_piece`: the line lies in the piece being fed, not in `partial_`.
  Status take_line(std::string_view line, bool in_piece, Sink on_event);
  void keep_data();
  const char* next_line_feed(const char* from, const char* stop);

  std::size_t line_cap_;
  std::string partial_;         // an incomplete last line
  std::string data_;            // the event being collected, once copied
  std::string_view data_view_;  // its one data line, while in the fed piece
  bool has_data_ = false;
  bool data_is_view_ = false;
  std::uint64_t utf8_state_ = 0;  // of the check, within the current line
  bool line_bad_ = false;         // the current line is not UTF-8
};

// Hides the key in streamed text before any of it is handed on. A tail that
// could be the start of the key is kept back until the next text rules it
// out, so a key split across two deltas is still caught.
class KeyHidingBuffer {
 public:
  explicit KeyHidingBuffer(std::string_view key);
  // Adds text; answers the part that is safe to hand on now (maybe empty).
  // The view lives until the next call and may point into `text`.
  std::string_view push(std::string_view text);
  // Everything still held; the view lives until the next call.
  std::string_view finish();

 private:
  std::string_view release(std::size_t hold);
  std::size_t held_tail(std::string_view text) const;
  bool may_hide(std::string_view text) const;

  std::string_view key_;
  std::string escaped_;                  // the key inside a JSON string, when it differs
  std::array<bool, 256> ends_prefix_{};  // bytes a proper prefix of the key ends with
  std::string pending_;
  std::string out_;
};

struct StreamInputs {
  nlohmann::json body;           // the provider's plain chat body; adjusted here
  std::uint32_t max_tokens = 0;  // of the request: bounds the answer kept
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
