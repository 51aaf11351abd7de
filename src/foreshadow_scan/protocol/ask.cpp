#include "foreshadow_scan/protocol/ask.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "llm/error_text.h"

namespace quillstead::ai::foreshadow {
namespace {

constexpr auto kCancelWatch = std::chrono::milliseconds(100);

// Shared between the asker and the calling thread, which may outlive the
// asker's wait once a cancel abandoned the call.
struct CallState {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<llm::LlmResult<llm::ChatAnswer>> result;
};

}  // namespace

AskOutcome ask_scan_model(const ScanModelAccess& access, const ScanModelRequest& request) {
  const auto cancelled = [&] { return access.cancelled && access.cancelled(); };
  if (cancelled()) return AskCancelled{};
  auto state = std::make_shared<CallState>();
  std::stop_source stop;
  std::thread([state, provider = access.provider, request, token = stop.get_token(),
               hold = access.hold]() mutable {
    auto result = provider->chat_with_retry(std::move(request), llm::CallContext{token, {}, hold});
    std::lock_guard lock(state->mutex);
    state->result = std::move(result);
    state->done.notify_all();
  }).detach();

  std::unique_lock lock(state->mutex);
  while (!state->result) {
    if (state->done.wait_for(lock, kCancelWatch, [&] { return state->result.has_value(); })) break;
    if (cancelled()) {
      // The provider drops a call whose token was stopped; its thread ends
      // by itself and nothing waits for it.
      stop.request_stop();
      return AskCancelled{};
    }
  }
  auto result = std::move(*state->result);
  lock.unlock();
  if (!result) {
    if (cancelled()) return AskCancelled{};
    return std::move(result.error());
  }
  if (access.usage) {
    access.usage->cache_hit = llm::saturating_add(access.usage->cache_hit, result->usage.cache_hit);
    access.usage->cache_miss =
        llm::saturating_add(access.usage->cache_miss, result->usage.cache_miss);
    access.usage->output = llm::saturating_add(access.usage->output, result->usage.output);
  }
  if (cancelled()) return AskCancelled{};
  return std::move(*result);
}

std::optional<std::string> scan_call_failure(const llm::LlmError& error,
                                             std::string_view provider_name) {
  switch (error.kind()) {
    case llm::LlmError::Kind::Refused:
      return std::string("这段正文被服务商拦下了，可以换一段范围后再试");
    case llm::LlmError::Kind::Rejected:
      return std::string(provider_name) + " 拒绝了扫描请求，请稍后重试";
    case llm::LlmError::Kind::BadReply:
      // Read as an unusable reply and asked again, unless it is not the
      // protocol at all: asking again would only pay for the same.
      if (error.malformed()) return llm::describe_llm_error(error, provider_name);
      return std::nullopt;
    default:
      return llm::describe_llm_error(error, provider_name);
  }
}

}  // namespace quillstead::ai::foreshadow
