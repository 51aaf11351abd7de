// A small HTTPS client over libcurl for the chat services: https only, no
// redirects, connect, first-byte, idle, low-speed and whole-request limits,
// the bearer key kept out of every diagnostic, bodies read whole under a cap
// or piece by piece.
// One client is shared by every call of a provider; its connections are
// reused between calls and closed when the last holder lets it go.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace quillstead::ai::llm {

struct HttpClientSettings {
  std::string base_url = {};  // "https://host[:port]", no trailing slash
  std::string ca_file =
      {};  // a PEM bundle to trust instead of the system's; empty for the system's
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(20)};
  std::chrono::milliseconds total_timeout{std::chrono::seconds(300)};
  // An answer, streamed or whole, that has sent nothing this long after the
  // request went out is given up: a service that accepts the connection and
  // stays silent fails long before the whole-request limit.
  std::chrono::milliseconds first_byte_timeout{std::chrono::seconds(60)};
  // An answer that has begun and then receives nothing for this long is
  // given up, so a stalled stream fails long before the whole-request limit.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(60)};
  // Every such window, the first one from when the request went out, must
  // bring at least `low_speed_bytes` of body while the answer is unfinished:
  // one that drips a byte every few seconds is never idle but is no answer
  // either. Any honest answer brings far more.
  std::chrono::milliseconds low_speed_window{std::chrono::seconds(60)};
  std::size_t low_speed_bytes = 128;
  // All attempts of one retried call together, the waits between them
  // included, so a service that never answers cannot hold a caller for
  // several whole-request limits.
  std::chrono::milliseconds call_budget{std::chrono::seconds(300)};
  std::string user_agent = {};  // sent as "User-Agent"; empty sends none
};

enum class HttpMethod : std::uint8_t { Get, Post };

inline constexpr std::size_t kChatBodyCap = std::size_t{4} << 20;

struct HttpRequest {
  HttpMethod method = HttpMethod::Post;
  std::string path;        // appended to the base address, begins with "/"
  std::string json_body;   // a POST sends it as "application/json"
  std::string bearer_key;  // sent as "Authorization: Bearer …"; never shown
  std::optional<std::chrono::milliseconds> total_timeout;  // replaces the client's
  std::size_t body_cap = kChatBodyCap;                     // whole-body reads only
  bool accept_json = false;                                // sends "Accept: application/json"
  std::optional<std::string> if_none_match = {};  // sent as "If-None-Match", also when empty
};

struct HttpResponseHead {
  std::uint16_t status = 0;
  std::string content_type;
  bool has_content_type = false;
  // Raw values of the last such header, line end removed; none when absent.
  std::optional<std::string> etag;
  std::optional<std::string> retry_after;
};

struct HttpResponse {
  HttpResponseHead head;
  std::string body;  // raw bytes
};

struct HttpFailure {
  enum class Kind : std::uint8_t {
    NoResponse,  // connection, TLS or send failed, or closed before a status came
    // The request went out but the answer did not come: no first byte in
    // time, then nothing for the idle limit or too little for the low-speed
    // limit, or the whole-request limit ran out.
    Silent,
    BrokenBody,  // the status came, reading the body failed
    TooLarge,    // the body passed the request's cap
    Abandoned,   // stop was requested
  };
  Kind kind;
  std::string message;  // the transport's text; never holds the key
};

class HttpClient {
 public:
  // Fails with a text when the address is not https or curl cannot start.
  static std::expected<std::shared_ptr<const HttpClient>, std::string> create(
      HttpClientSettings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpClientSettings& settings() const { return settings_; }

  // Sends and reads the whole body (at most `body_cap` bytes).
  std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request,
                                                std::stop_token stop) const;

  // Sends and hands the body over piece by piece: `on_head` once the status
  // is known, then `on_piece` for each piece as it arrives. Either returning
  // false ends the exchange early without a failure. Both reads hold the
  // answer to the client's first-byte, idle and low-speed limits.
  using HeadHandler = std::function<bool(const HttpResponseHead&)>;
  using PieceHandler = std::function<bool(std::string_view)>;
  std::expected<void, HttpFailure> stream(const HttpRequest& request, std::stop_token stop,
                                          const HeadHandler& on_head,
                                          const PieceHandler& on_piece) const;

 private:
  struct Shared;
  explicit HttpClient(HttpClientSettings settings, std::unique_ptr<Shared> shared);
  HttpClientSettings settings_;
  std::unique_ptr<Shared> shared_;
};

using SharedHttpClient = std::shared_ptr<const HttpClient>;

}  // namespace quillstead::ai::llm
