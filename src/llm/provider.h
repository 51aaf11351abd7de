// The one road from every AI feature to a chat-completions service. A
// provider is immutable once built, shared by reference counting, and may be
// called from any thread by any number of calls at once.
//
// Calls are blocking and run on the caller's task. A caller abandons a call
// by requesting stop on the `CallContext`'s token: a request not yet sent is
// never sent, one in flight is dropped, a retry wait ends at once. The result
// of an abandoned call is a `Network` failure that the caller must ignore.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

namespace quillstead::ai::llm {

// Token counts of one answered call: input served from the prompt cache, the
// other input, and output.
struct TokenUsage {
  std::uint64_t cache_hit = 0;
  std::uint64_t cache_miss = 0;
  std::uint64_t output = 0;
  bool operator==(const TokenUsage&) const = default;
};

// Prices in thousandths of a yuan per million tokens, so tokens × price is
// billionths of a yuan.
struct PriceTriple {
  std::uint64_t cache_hit = 0;
  std::uint64_t cache_miss = 0;
  std::uint64_t output = 0;
  bool operator==(const PriceTriple&) const = default;
};

// Amounts of money saturate at 2^64 - 1 instead of wrapping.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? UINT64_MAX : out;
}
inline std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? UINT64_MAX : out;
}

// Cost of `usage` at `prices` in billionths of a yuan, saturating.
std::uint64_t cost_of(const TokenUsage& usage, const PriceTriple& prices);

struct ChatRequest {
  std::string system;
  std::string user;
  std::optional<float> temperature;
  std::uint32_t max_tokens = 0;
};

struct ChatAnswer {
  std::string text;  // the key already replaced by "[已隐藏凭据]"
  TokenUsage usage;
  bool truncated = false;  // finish reason "length"
};

// The failures of a language-model call. Declaration order is part of the
// contract (diagnostic forms and callers' tables follow it).
class LlmError {
 public:
  enum class Kind : std::uint8_t {
    Network,  // detail text
    BadKey,
    NoBalance,
    RateLimited,
    Server,  // HTTP status
    Refused,
    BadReply,  // detail text
    Rejected,  // detail text
    Region,
    Unmetered,  // detail text: why no cost could be booked; nothing was sent
  };

  static LlmError network(std::string detail) { return {Kind::Network, std::move(detail), 0}; }
  // A `Network` failure where the connection was made and the request sent,
  // but the service let the answer wait: nothing came in time, or it came
  // too slowly to be an answer. Not transient.
  static LlmError unanswered(std::string detail) {
    LlmError error{Kind::Network, std::move(detail), 0};
    error.unanswered_ = true;
    return error;
  }
  static LlmError bad_key() { return {Kind::BadKey, {}, 0}; }
  static LlmError no_balance() { return {Kind::NoBalance, {}, 0}; }
  static LlmError rate_limited() { return {Kind::RateLimited, {}, 0}; }
  static LlmError server(std::uint16_t status) { return {Kind::Server, {}, status}; }
  static LlmError refused() { return {Kind::Refused, {}, 0}; }
  static LlmError bad_reply(std::string detail) { return {Kind::BadReply, std::move(detail), 0}; }
  // A `BadReply` that is the service's and not the model's: a body that is
  // not a completion (an HTML page), one longer than the request allows, a
  // usage past what it could cost. Asking again pays for the same again.
  static LlmError malformed(std::string detail) {
    LlmError out{Kind::BadReply, std::move(detail), 0};
    out.malformed_ = true;
    return out;
  }
  static LlmError rejected(std::string detail) { return {Kind::Rejected, std::move(detail), 0}; }
  static LlmError region() { return {Kind::Region, {}, 0}; }
  static LlmError unmetered(std::string why) { return {Kind::Unmetered, std::move(why), 0}; }

  Kind kind() const { return kind_; }
  // The text of `Network`, `BadReply`, `Rejected` and `Unmetered`; empty for
  // the others.
  const std::string& detail() const { return detail_; }
  // The status of `Server`; 0 for the others.
  std::uint16_t status() const { return status_; }
  // Made by `unanswered`: the service was reached but did not answer.
  bool is_unanswered() const { return unanswered_; }
  // Failures that may pass by themselves: `Network` (unless unanswered),
  // `RateLimited`, `Server`.
  bool transient() const;
  // Made by `malformed`.
  bool malformed() const { return malformed_; }

  // Server(503), BadKey, Rejected("HTTP 404: x"): what job records store.
  std::string diagnostic() const;

  // What the failure says, and whether the service answered at all; which
  // side made a bad reply bad is no part of it.
  bool operator==(const LlmError& other) const {
    return kind_ == other.kind_ && detail_ == other.detail_ && status_ == other.status_ &&
           unanswered_ == other.unanswered_;
  }

 private:
  LlmError(Kind kind, std::string detail, std::uint16_t status)
      : kind_(kind), detail_(std::move(detail)), status_(status) {}
  Kind kind_;
  std::string detail_;
  std::uint16_t status_;
  bool unanswered_ = false;
  bool malformed_ = false;
};

template <typename T>
using LlmResult = std::expected<T, LlmError>;

// Receives each usage record that a service reported during a call, once per
// answered attempt, also for attempts that then failed (a refused or cut-off
// answer is still charged). The metered client books from here, and hands
// its caller's sink each usage it booked, estimates included.
using UsageSink = std::function<void(const TokenUsage&)>;

// Receives each new piece of a streamed answer, in order, never empty, on
// the calling task.
using DeltaCallback = std::shared_ptr<std::function<void(std::string_view)>>;

// Where a metered call's bookings wait while the caller keeps them back
// (metered_client.h).
class SpendHold;
class SpendCeiling;

// Adds up the usages reported to its sink. Copies share one sum, so a call
// that outlives its caller's wait still has somewhere to report.
class UsageTally {
 public:
  UsageTally();
  UsageSink sink() const;
  TokenUsage total() const;

 private:
  struct Sum;
  std::shared_ptr<Sum> sum_;
};

struct CallContext {
  std::stop_token stop;
  UsageSink on_usage;  // may be empty
  // When set, a metered call books into it instead of the day's spend, and
  // the caller releases it once what was paid for is kept.
  std::shared_ptr<SpendHold> hold = {};
  // When set, what the call books is cut to what is left of it.
  std::shared_ptr<SpendCeiling> ceiling = {};

  bool abandoned() const { return stop.stop_requested(); }
  void report(const TokenUsage& usage) const {
    if (on_usage) on_usage(usage);
  }
};

// Defined with the tool rounds (tools.h).
struct ToolRound;
struct ToolRoundAnswer;

class LlmProvider {
 public:
  virtual ~LlmProvider() = default;

  // The display name, "DeepSeek" or "OpenAI"; answers at once.
  virtual std::string_view name() const = 0;
  virtual PriceTriple prices() const = 0;
  // Whether the key works, with one short request and no cost.
  virtual LlmResult<std::monostate> check_account(const CallContext& ctx) const = 0;
  // One streamed answer; `on_delta` sees the text as it arrives.
  virtual LlmResult<ChatAnswer> chat_stream(ChatRequest request, DeltaCallback on_delta,
                                            const CallContext& ctx) const = 0;
  // Up to four exchanges, waiting between them after transient failures.
  virtual LlmResult<ChatAnswer> chat_with_retry(ChatRequest request,
                                                const CallContext& ctx) const = 0;
  // One round of a tool-calling conversation; never retried.
  virtual LlmResult<ToolRoundAnswer> tool_round(ToolRound round, const CallContext& ctx) const = 0;
  // Exactly one exchange, no retry.
  virtual LlmResult<ChatAnswer> chat(ChatRequest request, const CallContext& ctx) const = 0;
};

using SharedProvider = std::shared_ptr<const LlmProvider>;

}  // namespace quillstead::ai::llm
