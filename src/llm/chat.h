// The chat-completions exchange shared by both services: request bodies,
// error mappings, the usage rule, hiding the key, and the base class that
// carries out plain, retried and streamed chats. The concrete providers add
// the tool rounds and the account check.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "llm/http_client.h"
#include "llm/provider.h"

namespace quillstead::ai::llm {

enum class Service : std::uint8_t { DeepSeek, OpenAi };

inline constexpr std::string_view kRedacted = "[已隐藏凭据]";
// The detail of an answer whose body passed `kChatBodyCap`, or whose text
// passed `reply_byte_cap`.
inline constexpr std::string_view kChatTooLong = "AI 的回复太长";

// The most answer text that `max_tokens` output tokens can carry. A token is
// a few bytes of text, not dozens: a service that sends more than this sends
// more than was asked for, and its reply is refused rather than kept.
std::size_t reply_byte_cap(std::uint32_t max_tokens);

// Every occurrence of `key` (and of its JSON-escaped form) in `text` becomes
// "[已隐藏凭据]"; an empty key changes nothing.
std::string redact_credentials(std::string text, std::string_view key);
// The key as written inside a JSON string when that differs from the key (it
// holds a double quote or a backslash); empty otherwise.
std::string json_escaped_key(std::string_view key);

// Request bodies; members come out in byte order of their keys.
nlohmann::json deepseek_chat_body(std::string_view model, const ChatRequest& request);
nlohmann::json openai_chat_body(std::string_view model, const ChatRequest& request);
// Compact UTF-8, non-ASCII raw.
std::string write_body(const nlohmann::json& body);

// From an HTTP status and an error body (key already hidden) to a failure.
LlmError map_deepseek_error(std::uint16_t status, std::string_view body);
LlmError map_openai_error(std::uint16_t status, std::string_view body);

// A service's usage record (a "usage" member) to token counts; `nullptr` or
// a JSON null gives zero counts. Fails with a reader's text when a count is
// not a non-negative 64-bit integer.
std::expected<TokenUsage, std::string> usage_from_json(const nlohmann::json* usage);

// Decodes a body by the charset of its content type (UTF-8 by default, a
// byte-order mark first); malformed sequences become U+FFFD.
std::string decode_body(std::string_view bytes, std::string_view content_type);

using ErrorMapping = LlmError (*)(std::uint16_t status, std::string_view body);

// Waits between retries; answers false when stop was requested meanwhile.
using RetryWait = std::function<bool(std::chrono::seconds, std::stop_token)>;
RetryWait real_retry_wait();

// The immutable pieces of a provider. `wait` is how retries wait (tests
// pass one that records instead of sleeping); empty means real waits.
struct ProviderParts {
  Service service = Service::DeepSeek;
  std::string api_key;
  std::string model;
  SharedHttpClient client;
  RetryWait wait;
};

std::string_view display_name(Service service);  // "DeepSeek" or "OpenAI"
PriceTriple prices_of(Service service);
std::string_view chat_endpoint(Service service);  // "/chat/completions" or "/v1/chat/completions"
ErrorMapping error_mapping_of(Service service);
nlohmann::json chat_body(const ProviderParts& parts, const ChatRequest& request);

// What is left of one call's time for all its attempts (the client's
// `call_budget`), from when it was made.
class CallDeadline {
 public:
  explicit CallDeadline(const HttpClientSettings& settings);
  // The whole-request limit of the next attempt: the client's, or less when
  // less is left.
  std::chrono::milliseconds attempt_limit() const;
  // Whether an attempt can still start after waiting `pause`.
  bool allows(std::chrono::milliseconds pause) const;

 private:
  std::chrono::milliseconds left() const;
  std::chrono::milliseconds total_;
  std::chrono::steady_clock::time_point end_;
};

// One exchange: send, read the whole body (at most `kChatBodyCap`),
// interpret it. Never retried. `limit` replaces the client's whole-request
// limit.
LlmResult<ChatAnswer> send_chat(const ProviderParts& parts, const ChatRequest& request,
                                const CallContext& ctx,
                                std::optional<std::chrono::milliseconds> limit = std::nullopt);
// Up to four exchanges within the client's call budget; after `Network` or
// `Server` it waits attempt × 3 s, after `RateLimited` attempt × 10 s.
LlmResult<ChatAnswer> chat_with_retry(const ProviderParts& parts, const ChatRequest& request,
                                      const CallContext& ctx);

// Carries out name, prices and the three chats for both services; the
// concrete providers add the tool rounds and the account check.
class ChatProvider : public LlmProvider {
 public:
  explicit ChatProvider(ProviderParts parts) : parts_(std::move(parts)) {}

  std::string_view name() const override { return display_name(parts_.service); }
  PriceTriple prices() const override { return prices_of(parts_.service); }
  LlmResult<ChatAnswer> chat(ChatRequest request, const CallContext& ctx) const override;
  LlmResult<ChatAnswer> chat_with_retry(ChatRequest request, const CallContext& ctx) const override;
  LlmResult<ChatAnswer> chat_stream(ChatRequest request, DeltaCallback on_delta,
                                    const CallContext& ctx) const override;

  const ProviderParts& parts() const { return parts_; }

 private:
  ProviderParts parts_;
};

}  // namespace quillstead::ai::llm
