// The answers of the companion's session commands: the balance, and a turn's
// reply, error and budget flag.
#pragma once

#include <optional>
#include <string>

#include "json/value.h"
#include "llm/sessions.h"
#include "llm/tools.h"

namespace quillstead::commands::vidozod {

json::OrderedJson balance_json(const ai::llm::VidozodBalance& balance);
json::OrderedJson tool_reply_json(const ai::llm::ToolRoundAnswer& reply);
// {"balance", "reply", "error", "budgetExceeded"}.
json::OrderedJson turn_answer_json(const ai::llm::VidozodBalance& balance,
                                   const std::optional<ai::llm::ToolRoundAnswer>& reply,
                                   const std::optional<std::string>& error, bool budget_exceeded);

}  // namespace quillstead::commands::vidozod
