#include "structure/structure_call.h"

namespace quillstead::ai::structure {

void RunTokens::add(const llm::TokenUsage& usage) {
  cache_hit.fetch_add(usage.cache_hit, std::memory_order_relaxed);
  cache_miss.fetch_add(usage.cache_miss, std::memory_order_relaxed);
  output.fetch_add(usage.output, std::memory_order_relaxed);
}

StructureCall check_structure_truncation(const llm::ChatRequest& request,
                                         const ModelAccess& access) {
  const auto stopped = [&] { return access.stop.raised() || !access.still_current(); };
  if (stopped()) return std::optional<std::string>{};
  // What the call books is counted as it is booked, also for an attempt that
  // then failed.
  RunTokens& tokens = access.tokens;
  auto answer = access.provider.chat_with_retry(
      request,
      llm::CallContext{access.abandon, [&tokens](const llm::TokenUsage& u) { tokens.add(u); },
                       access.hold});
  // A dropped request ends like a stop, not as a failed part.
  if (!answer && access.abandon.stop_requested()) return std::optional<std::string>{};
  if (!answer) return std::unexpected(std::move(answer.error()));
  // An edit made while the request was in flight makes its answer worthless.
  if (stopped()) return std::optional<std::string>{};
  if (answer->truncated)
    return std::unexpected(llm::LlmError::bad_reply(std::string(kTruncatedText)));
  return std::optional<std::string>(std::move(answer->text));
}

}  // namespace quillstead::ai::structure
