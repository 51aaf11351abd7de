// The architect's conversation with the model: the instructions for the
// chosen strength and grouping, the chapters as numbered paragraphs (a long
// selection summarised batch by batch first), one architecture request, and
// the reply read and checked into a plan. Every request is asked again at
// most once; a final failure is the text the author sees.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "llm/provider.h"
#include "screenplay/architect_prompts.h"
#include "screenplay/plan_record.h"

namespace quillstead::screenplay {

inline constexpr std::uint32_t kSummaryMaxTokens = 1500;
inline constexpr std::uint32_t kArchitectureMaxTokens = 8192;

// `context` is the confirmed architecture and the story so far as JSON text.
// The plan read from the reply, people by name only; or the failure text.
std::expected<Plan, std::string> request_episode_plan(const ai::llm::LlmProvider& client,
                                                      std::span<const PromptChapter> chapters,
                                                      Grouping grouping, Fidelity fidelity,
                                                      std::string_view context,
                                                      const ai::llm::CallContext& ctx = {});

}  // namespace quillstead::screenplay
