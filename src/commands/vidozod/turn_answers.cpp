/*
 * Turns the session's balance and a tool round's answer into the JSON the page reads.
 * turn_answer_json is the outer shape and builds on the other two; opening or changing a session
 * answers with balance_json alone.
 */
#include "commands/vidozod/turn_answers.h"

#include <utility>

#include "llm/error_text.h"

namespace quillstead::commands::vidozod {

namespace {

// The arguments are passed on as the call holds them; nothing here parses or checks them.
json::OrderedJson call_json(const ai::llm::ToolCall& call) {
  json::OrderedJson function = json::OrderedJson::object();
  function["name"] = call.function.name;
  function["arguments"] = call.function.arguments;
  json::OrderedJson out = json::OrderedJson::object();
  out["id"] = call.id;
  out["type"] = call.type;
  out["function"] = std::move(function);
  return out;
}

}  // namespace

json::OrderedJson balance_json(const ai::llm::VidozodBalance& balance) {
  json::OrderedJson out = json::OrderedJson::object();
  out["id"] = balance.id;
  out["spentYuan"] = balance.spent_yuan;
  out["estimatedYuan"] = balance.estimated_yuan;
  out["limitYuan"] = balance.limit_yuan;
  return out;
}

json::OrderedJson tool_reply_json(const ai::llm::ToolRoundAnswer& reply) {
  json::OrderedJson calls = json::OrderedJson::array();
  for (const auto& call : reply.tool_calls) calls.push_back(call_json(call));
  json::OrderedJson out = json::OrderedJson::object();
  out["content"] = reply.content;
  out["tool_calls"] = std::move(calls);
  out["usage"] = ai::llm::serialize_token_usage(reply.usage);
  out["truncated"] = reply.truncated;
  return out;
}

// All four members are present in each answer, with null for a missing reply or error, so the page
// can tell the cases apart by value. A turn refused for its budget, for example, has a null reply,
// a null error and budgetExceeded true.
json::OrderedJson turn_answer_json(const ai::llm::VidozodBalance& balance,
                                   const std::optional<ai::llm::ToolRoundAnswer>& reply,
                                   const std::optional<std::string>& error, bool budget_exceeded) {
  json::OrderedJson out = json::OrderedJson::object();
  out["balance"] = balance_json(balance);
  out["reply"] = reply ? tool_reply_json(*reply) : json::OrderedJson(nullptr);
  out["error"] = error ? json::OrderedJson(*error) : json::OrderedJson(nullptr);
  out["budgetExceeded"] = budget_exceeded;
  return out;
}

}  // namespace quillstead::commands::vidozod
