#include "llm/bounded_call.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace quillstead::ai::llm {

namespace {

// How often the waiter looks at the cancel flag and the clock: a flag has no
// way to wake anyone, and an injected clock moves without notice.
constexpr std::chrono::milliseconds kPollEvery{20};

template <class Result>
struct Pending {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<Result> result;
};

// Runs `exchange(booking)` on the blocking pool and waits for its result,
// or until `cut` names a reason to stop waiting; the call is then abandoned.
// With `cut_first`, a cut seen at the same wake-up as the result wins.
template <class Result, class Exchange, class Cut>
std::expected<Result, CallCut> call_until(Exchange exchange, CallContext booking, Cut cut,
                                          bool cut_first) {
  auto pending = std::make_shared<Pending<Result>>();
  std::stop_source abandon;
  booking.stop = abandon.get_token();
  runtime::shared().spawn_blocking(
      [pending, exchange = std::move(exchange), booking = std::move(booking)]() mutable {
        auto result = exchange(booking);
        {
          std::lock_guard lock(pending->mutex);
          pending->result = std::move(result);
        }
        pending->ready.notify_all();
      });

  std::unique_lock lock(pending->mutex);
  for (;;) {
    if (!cut_first && pending->result) return std::move(*pending->result);
    if (auto reason = cut()) {
      lock.unlock();
      abandon.request_stop();
      return std::unexpected(*reason);
    }
    if (pending->result) return std::move(*pending->result);
    pending->ready.wait_for(lock, kPollEvery);
  }
}

using Exchange = LlmResult<ChatAnswer> (LlmProvider::*)(ChatRequest, const CallContext&) const;

std::expected<LlmResult<ChatAnswer>, CallCut> call_until_cut(
    Exchange exchange, SharedProvider client, ChatRequest request,
    const runtime::CancelFlag& cancel, const runtime::SteadyClock& clock,
    std::chrono::steady_clock::duration limit, CallContext booking) {
  const auto deadline = clock.now() + limit;
  return call_until<LlmResult<ChatAnswer>>(
      [exchange, client = std::move(client),
       request = std::move(request)](const CallContext& ctx) mutable {
        return ((*client).*exchange)(std::move(request), ctx);
      },
      std::move(booking),
      [&]() -> std::optional<CallCut> {
        if (cancel.raised()) return CallCut::Stopped;
        if (clock.now() >= deadline) return CallCut::TimedOut;
        return std::nullopt;
      },
      false);
}

}  // namespace

std::expected<LlmResult<ChatAnswer>, CallCut> chat_until_cut(
    SharedProvider client, ChatRequest request, const runtime::CancelFlag& cancel,
    const runtime::SteadyClock& clock, std::chrono::steady_clock::duration limit,
    CallContext booking) {
  return call_until_cut(&LlmProvider::chat, std::move(client), std::move(request), cancel, clock,
                        limit, std::move(booking));
}

std::expected<LlmResult<ChatAnswer>, CallCut> chat_with_retry_until_cut(
    SharedProvider client, ChatRequest request, const runtime::CancelFlag& cancel,
    const runtime::SteadyClock& clock, std::chrono::steady_clock::duration limit,
    CallContext booking) {
  return call_until_cut(&LlmProvider::chat_with_retry, std::move(client), std::move(request),
                        cancel, clock, limit, std::move(booking));
}

std::optional<LlmResult<ToolRoundAnswer>> tool_round_until_cancelled(
    SharedProvider client, ToolRound round, const runtime::CancelFlag& cancel,
    CallContext booking) {
  auto done = call_until<LlmResult<ToolRoundAnswer>>(
      [client = std::move(client), round = std::move(round)](const CallContext& ctx) mutable {
        return client->tool_round(std::move(round), ctx);
      },
      std::move(booking),
      [&]() -> std::optional<CallCut> {
        // Nobody else holding the flag: its owner let it go without raising.
        if (cancel.raised() || cancel.holders() <= 1) return CallCut::Stopped;
        return std::nullopt;
      },
      true);
  if (!done) return std::nullopt;
  return std::move(*done);
}

}  // namespace quillstead::ai::llm
