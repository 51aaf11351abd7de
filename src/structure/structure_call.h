// The one way a structure request (summary, main structure, reader moods)
// reaches the model: it is not sent once the run was stopped or the chapter
// changed, an answer that arrives after either is dropped, and an answer cut
// off at the token limit is a failure. Every answer's tokens are counted,
// dropped or not, since the service charged them.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "llm/provider.h"
#include "runtime/runtime.h"

namespace quillstead::ai::structure {

// The run's token totals, added to after every answered model call.
struct RunTokens {
  std::atomic<std::uint64_t> cache_hit{0};
  std::atomic<std::uint64_t> cache_miss{0};
  std::atomic<std::uint64_t> output{0};
  void add(const llm::TokenUsage& usage);
};

// What a structure request needs of its run. `still_current` answers whether
// the chapter is unchanged since its input was built; it never fails.
struct ModelAccess {
  const llm::LlmProvider& provider;
  const runtime::CancelFlag& stop;
  std::function<bool()> still_current;
  RunTokens& tokens;
  std::stop_token abandon{};                  // drops a request in flight
  std::shared_ptr<llm::SpendHold> hold = {};  // where the calls' cost waits; may be null
};

// The answer text, none for a stop, or the call's failure.
using StructureCall = std::expected<std::optional<std::string>, llm::LlmError>;

inline constexpr std::string_view kTruncatedText = "章节结构回答被截断";

StructureCall check_structure_truncation(const llm::ChatRequest& request,
                                         const ModelAccess& access);

}  // namespace quillstead::ai::structure
