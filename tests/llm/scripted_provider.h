// A provider that answers from a script instead of a service: each call
// reports the usages it is given through the call's usage sink, then answers
// the scripted result (a queued answer reports its own usage too). Counts its calls, so a test sees
// what got through. Queued answers are taken first, one per call, before the standing ones; the
// requests of the chat calls are recorded in order.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "llm/provider.h"
#include "llm/tools.h"

namespace quillstead::testing {

class ScriptedProvider final : public ai::llm::LlmProvider {
 public:
  std::string display = "DeepSeek";
  ai::llm::PriceTriple price{40, 2000, 8000};
  std::vector<ai::llm::TokenUsage> reported;  // sent to the sink on every call
  std::optional<ai::llm::LlmError> failure;   // answered instead of the text
  std::string text = "好";
  mutable std::atomic<int> calls{0};
  // Answered in order, one per call, before `failure` and `text`.
  mutable std::deque<ai::llm::LlmResult<ai::llm::ChatAnswer>> queued;
  // Runs when a call arrives, before it reports usage or answers (an edit
  // made while the request is in flight, say).
  std::function<void()> on_call;

  void queue_text(std::string answer, bool truncated = false,
                  ai::llm::TokenUsage usage = {}) const {
    std::lock_guard lock(mutex_);
    queued.push_back(ai::llm::ChatAnswer{std::move(answer), usage, truncated});
  }
  void queue_failure(ai::llm::LlmError error) const {
    std::lock_guard lock(mutex_);
    queued.push_back(std::unexpected(std::move(error)));
  }
  std::vector<ai::llm::ChatRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  std::string_view name() const override { return display; }
  ai::llm::PriceTriple prices() const override { return price; }
  ai::llm::LlmResult<std::monostate> check_account(const ai::llm::CallContext& ctx) const override {
    report_all(ctx);
    if (failure) return std::unexpected(*failure);
    return std::monostate{};
  }
  ai::llm::LlmResult<ai::llm::ChatAnswer> chat_stream(
      ai::llm::ChatRequest request, ai::llm::DeltaCallback on_delta,
      const ai::llm::CallContext& ctx) const override {
    record(request);
    if (on_delta && *on_delta) (*on_delta)(text);
    return answer(ctx);
  }
  ai::llm::LlmResult<ai::llm::ChatAnswer> chat_with_retry(
      ai::llm::ChatRequest request, const ai::llm::CallContext& ctx) const override {
    record(request);
    return answer(ctx);
  }
  ai::llm::LlmResult<ai::llm::ToolRoundAnswer> tool_round(
      ai::llm::ToolRound, const ai::llm::CallContext& ctx) const override {
    auto got = answer(ctx);
    if (!got) return std::unexpected(got.error());
    ai::llm::ToolRoundAnswer out;
    out.content = got->text;
    out.usage = got->usage;
    return out;
  }
  ai::llm::LlmResult<ai::llm::ChatAnswer> chat(ai::llm::ChatRequest request,
                                               const ai::llm::CallContext& ctx) const override {
    record(request);
    return answer(ctx);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<ai::llm::ChatRequest> requests_;

  void record(const ai::llm::ChatRequest& request) const {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  void report_all(const ai::llm::CallContext& ctx) const {
    ++calls;
    for (const auto& u : reported) ctx.report(u);
  }
  ai::llm::LlmResult<ai::llm::ChatAnswer> answer(const ai::llm::CallContext& ctx) const {
    if (on_call) on_call();
    report_all(ctx);
    std::optional<ai::llm::LlmResult<ai::llm::ChatAnswer>> next;
    {
      std::lock_guard lock(mutex_);
      if (!queued.empty()) {
        next = std::move(queued.front());
        queued.pop_front();
      }
    }
    if (next) {
      // As a service does: an answer's usage is reported as it is read.
      if (*next && (*next)->usage != ai::llm::TokenUsage{}) ctx.report((*next)->usage);
      return std::move(*next);
    }
    if (failure) return std::unexpected(*failure);
    return ai::llm::ChatAnswer{text, reported.empty() ? ai::llm::TokenUsage{} : reported.back(),
                               false};
  }
};

}  // namespace quillstead::testing
