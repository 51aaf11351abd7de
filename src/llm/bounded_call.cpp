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

struct Pending {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<LlmResult<ChatAnswer>> result;
};

using Exchange = LlmResult<ChatAnswer> (LlmProvider::*)(ChatRequest, const CallContext&) const;

std::expected<LlmResult<ChatAnswer>, CallCut> call_until_cut(
    Exchange exchange, SharedProvider client, ChatRequest request,
    const runtime::CancelFlag& cancel, const runtime::SteadyClock& clock,
    std::chrono::steady_clock::duration limit, CallContext booking) {
  const auto deadline = clock.now() + limit;
  auto pending = std::make_shared<Pending>();
  std::stop_source abandon;
  booking.stop = abandon.get_token();
  runtime::shared().spawn_blocking([pending, exchange, client = std::move(client),
                                    request = std::move(request),
                                    booking = std::move(booking)]() mutable {
    auto result = ((*client).*exchange)(std::move(request), booking);
    {
      std::lock_guard lock(pending->mutex);
      pending->result = std::move(result);
    }
    pending->ready.notify_all();
  });

  std::unique_lock lock(pending->mutex);
  for (;;) {
    if (pending->result) return std::move(*pending->result);
    if (cancel.raised()) break;
    if (clock.now() >= deadline) {
      lock.unlock();
      abandon.request_stop();
      return std::unexpected(CallCut::TimedOut);
    }
    pending->ready.wait_for(lock, kPollEvery);
  }
  lock.unlock();
  abandon.request_stop();
  return std::unexpected(CallCut::Stopped);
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

}  // namespace quillstead::ai::llm
