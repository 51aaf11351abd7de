/*
 * Builds the HTTP request for one tool round and turns the reply into an answer. Conversation and
 * tools become a JSON body, which the caller sends through finish_tool_round; a response goes on
 * to read_tool_round_answer with its status and bytes. That step parses strictly into a private
 * Completion first and applies the round's rules second, so usage can be reported between the two.
 * Nothing is kept from one call to the next.
 */
#include "llm/tools.h"

#include <optional>

#include "json/parse.h"
#include "text/utf8.h"

namespace quillstead::ai::llm {
namespace {

using nlohmann::json;

// The first two go out as a network and an unanswered error, the rest as bad_reply. kTooLong has
// two users: a transport that stopped at its cap and the size test on a whole body.
constexpr std::string_view kInterrupted = "vu的请求中断";
constexpr std::string_view kUnanswered = "vu的请求没有回应";
constexpr std::string_view kTooLong = "vu的回复太长";
constexpr std::string_view kBadFormat = "vu的回复或用量格式不正确";
constexpr std::string_view kNoContent = "vu的回复没有内容";
constexpr std::string_view kNoInputUsage = "服务商未返回vu的输入用量";
constexpr std::string_view kUnknownToolType = "vu返回了未知的工具类型";

// A member that may be absent or null; a present value of another type is a
// format error, reported as none of the two.
struct Member {
  const json* value = nullptr;  // null when absent or JSON null
  bool bad = false;
};

// Absent and null both give {nullptr, false}; with "content": 5 and a string wanted, the result is
// {nullptr, true}. The pointer borrows from `object`, which must outlive it.
Member optional_member(const json& object, const char* key, json::value_t type) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (it->type() != type) return {nullptr, true};
  return {&*it, false};
}

// JSON null is a type of its own, so a null member fails here just as a missing one does.
const json* required_member(const json& object, const char* key, json::value_t type) {
  auto it = object.find(key);
  if (it == object.end() || it->type() != type) return nullptr;
  return &*it;
}

// Checks shape only. The value of "type" is judged in read_tool_round_answer, after usage is
// reported, so a round with an unknown tool type is still counted.
std::optional<ToolCall> read_call(const json& v) {
  if (!v.is_object()) return std::nullopt;
  const json* id = required_member(v, "id", json::value_t::string);
  const json* type = required_member(v, "type", json::value_t::string);
  const json* fn = required_member(v, "function", json::value_t::object);
  if (!id || !type || !fn) return std::nullopt;
  const json* name = required_member(*fn, "name", json::value_t::string);
  const json* args = required_member(*fn, "arguments", json::value_t::string);
  if (!name || !args) return std::nullopt;
  return ToolCall{id->get<std::string>(),
                  type->get<std::string>(),
                  {name->get<std::string>(), args->get<std::string>()}};
}

// What a 200 answer says, before the round's own rules judge it.
struct Completion {
  std::string finish_reason;
  std::optional<std::string> content;
  bool has_refusal = false;
  std::vector<ToolCall> calls;
  TokenUsage usage;
};

// Last choice only; none for a body that is not a valid completion, an empty
// optional inside for an empty "choices".
std::optional<std::optional<Completion>> read_completion(std::string_view body) {
  auto doc = quillstead::json::parse_strict(body);
  if (!doc || !doc->is_object()) return std::nullopt;
  const json* choices = required_member(*doc, "choices", json::value_t::array);
  auto usage_it = doc->find("usage");
  // Missing or null usage makes the whole body a format error, so such a round reports nothing.
  if (!choices || usage_it == doc->end() || !usage_it->is_object()) return std::nullopt;
  auto usage = usage_from_json(&*usage_it);
  if (!usage) return std::nullopt;
  // Every choice must be well formed, though only the last is used.
  std::optional<Completion> last;
  // Each good choice overwrites `last`, and one malformed choice fails the body even when a later
  // one is fine.
  for (const json& choice : *choices) {
    if (!choice.is_object()) return std::nullopt;
    const json* message = required_member(choice, "message", json::value_t::object);
    const json* finish = required_member(choice, "finish_reason", json::value_t::string);
    if (!message || !finish) return std::nullopt;
    Completion c;
    c.finish_reason = finish->get<std::string>();
    c.usage = *usage;
    const Member content = optional_member(*message, "content", json::value_t::string);
    const Member refusal = optional_member(*message, "refusal", json::value_t::string);
    const Member calls = optional_member(*message, "tool_calls", json::value_t::array);
    if (content.bad || refusal.bad || calls.bad) return std::nullopt;
    if (content.value) c.content = content.value->get<std::string>();
    // An empty refusal string still counts as a refusal; only null or absence means none.
    c.has_refusal = refusal.value != nullptr;
    if (calls.value)
      for (const json& call : *calls.value) {
        auto read = read_call(call);
        if (!read) return std::nullopt;
        c.calls.push_back(std::move(*read));
      }
    last = std::move(c);
  }
  // An empty `last` is wrapped as the outer value, so no choices reads as kNoContent and not as
  // kBadFormat.
  return last;
}

json call_json(const ToolCall& call) {
  return {{"id", call.id},
          {"type", call.type},
          {"function", {{"name", call.function.name}, {"arguments", call.function.arguments}}}};
}

json message_json(const ToolMessage& message) {
  return std::visit(
      [](const auto& m) -> json {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, SystemMessage>) {
          return {{"role", "system"}, {"content", m.content}};
        } else if constexpr (std::is_same_v<M, UserMessage>) {
          return {{"role", "user"}, {"content", m.content}};
        } else if constexpr (std::is_same_v<M, AssistantMessage>) {
          json out = {{"role", "assistant"}, {"content", m.content}};
          // The key is left out when there are no calls; an empty array is never sent.
          if (!m.tool_calls.empty()) {
            json calls = json::array();
            for (const auto& c : m.tool_calls) calls.push_back(call_json(c));
            out["tool_calls"] = std::move(calls);
          }
          return out;
        } else {
          return {{"role", "tool"}, {"tool_call_id", m.tool_call_id}, {"content", m.content}};
        }
      },
      message);
}

}  // namespace

json tool_round_body(const ToolRound& round, std::string_view model, bool openai) {
  json messages = json::array();
  for (const auto& m : round.messages) messages.push_back(message_json(m));
  json tools = json::array();
  for (const auto& t : round.tools)
    tools.push_back(
        {{"type", "function"},
         {"function",
          {{"name", t.name}, {"description", t.description}, {"parameters", t.input_schema}}}});
  json body = {{"model", std::string(model)},
               {"messages", std::move(messages)},
               {"tools", std::move(tools)},
               {"tool_choice", "auto"}};
  // The two kinds of provider name the token limit differently, and only the second is sent the
  // thinking and temperature settings.
  if (openai) {
    body["max_completion_tokens"] = round.max_tokens;
  } else {
    body["max_tokens"] = round.max_tokens;
    body["thinking"] = {{"type", "disabled"}};
    body["temperature"] = 0;
  }
  return body;
}

}  // namespace quillstead::ai::llm

namespace quillstead::ai::llm {

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t start = pos;
    const char32_t cp = text::decode_utf8(bytes, pos);
    if (cp == 0xFFFD && pos - start != 3)
      text::append_utf8(out, 0xFFFD);
    else
      out.append(bytes.substr(start, pos - start));
  }
  return out;
}

HttpRequest tool_round_request(const ToolRound& round, std::string_view endpoint,
                               std::string_view model, bool openai, std::string_view api_key) {
  HttpRequest request;
  request.method = HttpMethod::Post;
  request.path = std::string(endpoint);
  request.json_body = write_body(tool_round_body(round, model, openai));
  request.bearer_key = std::string(api_key);
  request.total_timeout = kToolRoundTimeout;
  // The same limit is tested again in read_tool_round_answer, which can also be called with a body
  // that did not come through this request.
  request.body_cap = kMaxToolRoundBody;
  return request;
}

LlmResult<ToolRoundAnswer> finish_tool_round(const HttpClient& client, const HttpRequest& request,
                                             std::string_view api_key, ErrorMapping map_error,
                                             const CallContext& ctx) {
  auto response = client.send(request, ctx.stop);
  if (!response) {
    if (response.error().kind == HttpFailure::Kind::TooLarge)
      return std::unexpected(LlmError::bad_reply(std::string(kTooLong)));
    // Reached and silent: told as every feature tells a service that did not answer.
    if (response.error().kind == HttpFailure::Kind::Silent)
      return std::unexpected(LlmError::unanswered(std::string(kUnanswered)));
    return std::unexpected(LlmError::network(std::string(kInterrupted)));
  }
  return read_tool_round_answer(response->head.status, response->body, api_key, map_error, ctx);
}

LlmResult<ToolRoundAnswer> read_tool_round_answer(std::uint16_t status, std::string_view body,
                                                  std::string_view api_key, ErrorMapping map_error,
                                                  const CallContext& ctx) {
  // Tested before the status, so an oversized error page is also told as too long. A body of
  // exactly 0x30000 bytes passes.
  if (body.size() > kMaxToolRoundBody)
    return std::unexpected(LlmError::bad_reply(std::string(kTooLong)));
  // Any status but 200 is an error, other 2xx codes included. map_error gets the text only after
  // redact_credentials has run on it.
  if (status != 200)
    return std::unexpected(map_error(status, redact_credentials(lossy_utf8(body), api_key)));

  auto read = read_completion(body);
  if (!read) return std::unexpected(LlmError::bad_reply(std::string(kBadFormat)));
  if (!*read) return std::unexpected(LlmError::bad_reply(std::string(kNoContent)));
  Completion& c = **read;
  // The service charges for what it counted, even when the round then fails.
  if (c.usage.cache_hit != 0 || c.usage.cache_miss != 0 || c.usage.output != 0) ctx.report(c.usage);
  // With no cached and no uncached input but 12 output tokens, the usage has been reported above
  // and the round still fails here.
  if (c.usage.cache_hit == 0 && c.usage.cache_miss == 0)
    return std::unexpected(LlmError::bad_reply(std::string(kNoInputUsage)));

  ToolRoundAnswer answer;
  answer.usage = c.usage;
  const bool refused = c.finish_reason == "content_filter" || c.has_refusal;
  answer.truncated = c.finish_reason == "length";
  // Refusal is tested before truncation: a finish reason of "length" with a refusal present gives
  // the fixed text, no calls and `truncated` set.
  if (refused) {
    answer.content = std::string(kRefusedToolAnswer);
    return answer;
  }
  answer.content = redact_credentials(c.content.value_or(std::string()), api_key);
  // A cut answer keeps its text but drops its calls, since the arguments of the last one may end
  // in the middle of their JSON. Their types are then not checked either.
  if (answer.truncated) return answer;
  // One call of another type fails the whole round, and calls already moved into `answer` are
  // dropped with it.
  for (auto& call : c.calls) {
    if (call.type != "function")
      return std::unexpected(LlmError::bad_reply(std::string(kUnknownToolType)));
    call.id = redact_credentials(std::move(call.id), api_key);
    call.function.name = redact_credentials(std::move(call.function.name), api_key);
    call.function.arguments = redact_credentials(std::move(call.function.arguments), api_key);
    answer.tool_calls.push_back(std::move(call));
  }
  return answer;
}

}  // namespace quillstead::ai::llm
