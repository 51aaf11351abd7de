// AI sessions of the streaming features (continuation, world tasks, weave
// planning): a permit is redeemed once, and the session then serves request
// after request, one at a time, while its page is open. Each slot lives in
// the open book and is touched only under the book lock; nothing here waits.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ai/llm/chat.h"
#include "ai/llm/provider.h"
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
void close_ai_session(SessionSlot& slot);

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

}  // namespace quillstead::ai::llm
