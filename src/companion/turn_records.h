// The records of a companion turn: the conversation and tools the page
// sends, read strictly, and the compact measure text the turn's cost
// estimate is taken from.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "json/value.h"
#include "llm/provider.h"
#include "llm/tools.h"

namespace quillstead::companion {

// The `input` argument, {"messages", "tools"}: a message's `role` is one of
// "system", "user", "assistant", "tool"; members a record does not know are
// ignored. The problem text otherwise.
std::expected<ai::llm::ToolRound, std::string> read_turn_input(const json::Json& v);

// "[[messages],[tools]]" with no white space: messages as {"role", ...} in
// their own key order (an assistant's `tool_calls` only when there are some),
// tools as {"name", "description", "inputSchema"}. None when a value cannot
// be written.
std::optional<std::string> measure_text(const ai::llm::ToolRound& round);

// Limits of one round's request.
inline constexpr std::size_t kMaxMeasure = 48'000;
inline constexpr std::size_t kMaxTools = 40;
inline constexpr std::size_t kMaxMessages = 96;
inline constexpr std::uint64_t kRoundOutputTokens = 1024;

enum class EstimateRefusal { Unreadable, TooLong };

// What the round may cost at `prices`, in billionths of a yuan: every byte
// of the measure text and 16 per message, 32 per tool and 1024 more as
// uncached input, plus the full 1024 output tokens. Saturating.
std::expected<std::uint64_t, EstimateRefusal> estimate_turn(const ai::llm::ToolRound& round,
                                                            const ai::llm::PriceTriple& prices);
// The same from a measure already taken.
std::uint64_t estimate_from_measure(std::size_t measure, std::size_t messages, std::size_t tools,
                                    const ai::llm::PriceTriple& prices);

}  // namespace quillstead::companion
