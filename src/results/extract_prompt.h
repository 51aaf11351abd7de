// The extraction request: the prompt texts of one batch, and the exchange
// with the model that turns a request text into proposed settings, asking
// once more for an unreadable reply and halving a text whose reply was cut.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.h"
#include "llm/provider.h"
#include "lore/candidates.h"
#include "lore/custom_types.h"
#include "results/extract_piece.h"

namespace quillstead::ai::results {

struct ExtractPrompt {
  std::string system;
  std::string user;
};

// {"id": …, "label": …}, in this order.
json::OrderedJson author_category_json(const lore::CustomEntityType& category);

ExtractPrompt extract_prompt(std::string_view request_text, std::string_view context_json,
                             std::span<const lore::CustomEntityType> categories);

inline constexpr std::uint32_t kExtractMaxTokens = 16384;
inline constexpr std::string_view kReplyCutOff = "回答太长被截断";

// The batch's chapters changed or the run was cancelled before a call.
struct NotCurrent {
  bool operator==(const NotCurrent&) const = default;
};

using ExtractAnswer = std::variant<std::vector<lore::Found>, NotCurrent, llm::LlmError>;

struct ExtractRequest {
  const BatchContext& context;
  std::span<const lore::CustomEntityType> categories;
  std::function<bool()> still_current;
  const llm::LlmProvider& provider;
  llm::TokenUsage& usage;  // every call's usage is added, read or not
  std::stop_token stop{};
  std::shared_ptr<llm::SpendHold> hold = {};  // where the calls' cost waits; may be null
};

ExtractAnswer request_extraction(const ExtractRequest& request, std::string_view text,
                                 int depth = 0);

}  // namespace quillstead::ai::results
