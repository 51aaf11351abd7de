// AI sessions of the streaming features (continuation, world tasks, weave
// planning): a permit is redeemed once, and the session then serves request
// after request, one at a time, while its page is open. Each slot lives in
// the open book and is touched only under the book lock; nothing here waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.h"
#include "llm/chat.h"
#include "llm/provider.h"
#include "llm/tools.h"
#include "runtime/runtime.h"

namespace quillstead::ai::llm {

// A session that has seen neither start nor end of a request for this long
// is closed by the next request.
inline constexpr std::chrono::seconds kSessionIdle{900};

struct SessionRequest {
  std::string id;
  runtime::CancelFlag cancel;  // raised when the request is cancelled
};

struct AiSession {
  std::string session_id;
  std::optional<SessionRequest> running;
  std::optional<std::string> stopped_request;  // the last request a stop arrived for
  std::chrono::steady_clock::time_point started_at;
  SharedProvider client;  // metered, on the provider's default model
  Service provider = Service::DeepSeek;
};

using SessionSlot = std::optional<AiSession>;

// Ends the slot's session, cancelling its running request.
void drop_active_request(SessionSlot& slot);

// Replaces the slot's session with a new one and answers its id: decimal of
// a process-wide counter that starts at 0.
std::string store_ai_session(SessionSlot& slot, Service provider, SharedProvider client,
                             std::chrono::steady_clock::time_point now);

enum class SessionRefusal { Gone, AlreadyStopped };

struct SessionGrant {
  SharedProvider client;
  runtime::CancelFlag cancel;
};

// Starts request `request_id`, cancelling one still running. `chosen` is the
// provider the settings choose now: a session of another provider, or one
// idle for 900 s, is closed and answers Gone.
std::expected<SessionGrant, SessionRefusal> begin_session_request(
    SessionSlot& slot, std::string_view session_id, std::string_view request_id, Service chosen,
    std::chrono::steady_clock::time_point now);

// Cancels the request when it runs, and remembers it as stopped so that a
// start arriving after its own stop is refused.
void stop_session_request(SessionSlot& slot, std::string_view session_id,
                          std::string_view request_id);

// The end of a request that ran to its end: let go of its cancel flag
// unraised, restart the idle clock, and close the session when asked.
void finish_session_request(SessionSlot& slot, std::string_view session_id,
                            std::string_view request_id, bool close,
                            std::chrono::steady_clock::time_point now);

// The reading companion's session: instead of a request id it keeps a
// budget, in billionths of a yuan, that its turns are charged against.
inline constexpr std::uint64_t kCompanionBudget = 1'000'000'000;

struct TurnInFlight {
  std::uint64_t token = 0;    // the turn counter just after this turn was reserved
  std::uint64_t reserve = 0;  // charged when the turn's real cost is never measured
  runtime::CancelFlag cancel;
};

struct VidozodSession {
  std::optional<TurnInFlight> turn;  // set while a turn runs
  SharedProvider client;             // metered, on the provider's default model
  std::uint64_t id = 0;
  std::uint64_t spent = 0;
  std::uint64_t estimated = 0;  // the part of `spent` charged as reserves
  std::uint64_t limit = kCompanionBudget;
  std::uint64_t turn_counter = 0;
  Service provider = Service::DeepSeek;
  std::optional<runtime::CancelFlag> task;  // a companion task still running, if any
};

using VidozodSlot = std::optional<VidozodSession>;

// The budget state as the companion panel sees it, in yuan.
struct VidozodBalance {
  std::uint64_t id = 0;
  double spent_yuan = 0;
  double estimated_yuan = 0;
  double limit_yuan = 0;
  friend bool operator==(const VidozodBalance&, const VidozodBalance&) = default;
};
VidozodBalance vidozod_balance(const VidozodSession& session);

// Keeps an idle session of the same provider (only its client is replaced)
// unless `reset` is set; otherwise a new session with the next id (the first
// is 1) and a fresh budget takes the slot, and a task of the old one is
// aborted. The caller has made sure no turn runs.
VidozodBalance place_vidozod_session(VidozodSlot& slot, Service provider, SharedProvider client,
                                     bool reset);

// What reserve_turn made of an estimate: a turn in flight (token and the
// waiting side of its cancel signal), or nothing at all when over budget.
struct TurnReservation {
  bool over_budget = false;
  std::uint64_t token = 0;
  runtime::CancelFlag cancel;
};

// Records a turn that may cost up to `estimate`: refused while another turn
// runs, over budget when the estimate passes what is left of the limit (an
// equal estimate still fits). The reserve is not taken off the budget.
std::expected<TurnReservation, AppError> reserve_turn(VidozodSession& session,
                                                      std::uint64_t estimate);

// The session's part of a turn's answer.
struct SettledTurn {
  std::optional<ToolRoundAnswer> reply;
  std::optional<std::string> error;
  VidozodBalance balance;
};

inline constexpr std::string_view kStaleTurn = "已停止";

// Ends turn `token` with the round's outcome. A turn no longer in flight
// (cancelled, or another turn reserved since) charges nothing and answers
// "已停止"; otherwise a reply costs its usage at the client's prices, and a
// failure costs what the round booked into the day's spend (`booked`,
// billionths of a yuan): the session counts what the day's record counts.
SettledTurn settle_turn(VidozodSession& session, std::uint64_t token,
                        LlmResult<ToolRoundAnswer> outcome, std::uint64_t booked);

// Raises the budget by one yuan; "vu预算太大" when that would not fit.
std::expected<void, AppError> extend_vidozod_budget(VidozodSession& session);

// Stops the turn in flight: its signal is raised and its reserve charged,
// since its real cost will never be measured. Without a turn nothing changes.
void cancel_vidozod_turn(VidozodSession& session);

// Ends the companion session: its turn is cancelled and its task aborted.
void drop_vidozod_session(VidozodSlot& slot);

}  // namespace quillstead::ai::llm
