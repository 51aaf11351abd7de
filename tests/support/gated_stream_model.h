// A model whose streamed answer goes out only as far as the test lets it:
// piece i once `allowed` passes i, the end once it passes every piece. An
// abandoned call ends at once. Counts its calls and keeps their requests.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "llm/provider.h"
#include "llm/tools.h"

namespace quillstead::testing {

// Lets a test step a streaming call made on another thread. The test fills the plain, unlocked
// fields first, then raises the atomic gate while chat_stream polls it, and reads progress back
// through called(), ended() and seen(). Requests sit behind a mutex, while the flags and counters
// are atomics. One returned flag serves every call, so overlapping calls would blur what ended()
// reports.
class GatedStreamModel final : public ai::llm::LlmProvider {
 public:
  std::vector<std::string> pieces;
  ai::llm::LlmResult<ai::llm::ChatAnswer> end = ai::llm::ChatAnswer{"", {100, 200, 30}, false};
  std::atomic<int> allowed{0};
  mutable std::atomic<int> calls{0};
  mutable std::atomic<int> abandoned{0};
  mutable std::atomic<bool> returned{false};

  std::vector<ai::llm::ChatRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // The first call has been made.
  bool called() const {
    // Gives up after 5000 one-millisecond sleeps, so a call that never comes yields false after at
    // least five seconds instead of a hang.
    for (int i = 0; i < 5000 && calls == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return calls > 0;
  }
  // The last call has returned.
  bool ended() const {
    for (int i = 0; i < 5000 && !returned; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return returned;
  }

  std::string_view name() const override { return "DeepSeek"; }
  ai::llm::PriceTriple prices() const override { return {40, 2000, 8000}; }
  ai::llm::LlmResult<std::monostate> check_account(const ai::llm::CallContext&) const override {
    return std::monostate{};
  }
  ai::llm::LlmResult<ai::llm::ChatAnswer> chat_stream(
      ai::llm::ChatRequest request, ai::llm::DeltaCallback on_delta,
      const ai::llm::CallContext& ctx) const override {
    {
      // Stored before calls goes up, so once called() is true, seen() already holds the request.
      std::lock_guard lock(mutex_);
      seen_.push_back(std::move(request));
    }
    // Cleared before the count rises; otherwise ended() could take an earlier call's true for this
    // one.
    returned = false;
    ++calls;
    auto finish = [&](ai::llm::LlmResult<ai::llm::ChatAnswer> r) {
      returned = true;
      return r;
    };
    for (std::size_t i = 0; i <= pieces.size(); ++i) {
      // With two pieces, allowed at 1 sends the first, 2 the second, and 3 releases the end, the
      // extra pass where i equals the size.
      while (allowed.load() <= static_cast<int>(i) && !ctx.abandoned())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Checked even when the gate is open, so an abandoned call sends no further piece.
      if (ctx.abandoned()) {
        ++abandoned;
        return finish(std::unexpected(ai::llm::LlmError::network("abandoned")));
      }
      if (i < pieces.size()) (*on_delta)(pieces[i]);
    }
    // Copies end, so a later call can answer the same.
    return finish(end);
  }
  ai::llm::LlmResult<ai::llm::ChatAnswer> chat_with_retry(
      ai::llm::ChatRequest, const ai::llm::CallContext&) const override {
    return std::unexpected(ai::llm::LlmError::refused());
  }
  ai::llm::LlmResult<ai::llm::ToolRoundAnswer> tool_round(
      ai::llm::ToolRound, const ai::llm::CallContext&) const override {
    return std::unexpected(ai::llm::LlmError::refused());
  }
  ai::llm::LlmResult<ai::llm::ChatAnswer> chat(ai::llm::ChatRequest,
                                               const ai::llm::CallContext&) const override {
    return std::unexpected(ai::llm::LlmError::refused());
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<ai::llm::ChatRequest> seen_;
};

}  // namespace quillstead::testing
