// One chat exchange that a stop or a time limit may cut short. The call runs
// on the blocking pool while the caller waits for the first of three things:
// the answer, the request's cancel flag, or the limit on the given clock.
// A call that loses is abandoned (its stop token is raised) and its result,
// whenever it comes, is dropped.
#pragma once

#include <chrono>
#include <expected>
#include <optional>

#include "llm/provider.h"
#include "llm/tools.h"
#include "runtime/runtime.h"
#include "runtime/steady_clock.h"

namespace quillstead::ai::llm {

enum class CallCut { Stopped, TimedOut };

// No lock may be held by the caller: this waits for as long as `limit`.
// The call is made with `booking`'s sink and hold (its stop token is the
// call's own); both may be used after the caller stopped waiting.
std::expected<LlmResult<ChatAnswer>, CallCut> chat_until_cut(
    SharedProvider client, ChatRequest request, const runtime::CancelFlag& cancel,
    const runtime::SteadyClock& clock, std::chrono::steady_clock::duration limit,
    CallContext booking = {});
// The same over the provider's own retries after transient failures.
std::expected<LlmResult<ChatAnswer>, CallCut> chat_with_retry_until_cut(
    SharedProvider client, ChatRequest request, const runtime::CancelFlag& cancel,
    const runtime::SteadyClock& clock, std::chrono::steady_clock::duration limit,
    CallContext booking = {});

// One tool round that only a cancel ends early: `cancel` raised, or no one
// but the caller still holding it (its owner let it go). A cancel seen at
// the same wake-up as the answer wins; none is answered then. No lock may be
// held by the caller. The round is made with `booking`'s sink, which may
// still be called after the caller stopped waiting.
std::optional<LlmResult<ToolRoundAnswer>> tool_round_until_cancelled(
    SharedProvider client, ToolRound round, const runtime::CancelFlag& cancel,
    CallContext booking = {});

}  // namespace quillstead::ai::llm
