/*
 * Turns the JSON a page sends for a turn into a ToolRound, writes such a round back as compact
 * JSON text, and prices the round from the length of that text. Reading goes from the outer record
 * down: field tables name the members, nested readers take the messages, calls and specs, and the
 * first problem travels up as text. estimate_turn then runs measure_text, checks the limits and
 * hands the sizes to estimate_from_measure.
 */
#include "companion/turn_records.h"

#include <array>
#include <utility>
#include <variant>
#include <vector>

#include "json/fields.h"
#include "json/writer.h"

namespace quillstead::companion {

namespace {

using ai::llm::AssistantMessage;
using ai::llm::SystemMessage;
using ai::llm::ToolCall;
using ai::llm::ToolFunction;
using ai::llm::ToolMessage;
using ai::llm::ToolResultMessage;
using ai::llm::ToolRound;
using ai::llm::ToolSpec;
using ai::llm::UserMessage;
using json::Json;

// Members the records do not know are ignored.
constexpr json::RecordRules kOpen{.closed = false};

// Tables and readers alternate from here down because each table must stand above the reader that
// uses it, and each nested reader above the table that names it.
const std::array kFunctionFields{json::field<&ToolFunction::name>("name"),
                                 json::field<&ToolFunction::arguments>("arguments")};

std::expected<ToolFunction, std::string> read_function(const Json& v) {
  return json::read_record<ToolFunction>(v, "struct ToolFunction", kFunctionFields, kOpen);
}

const std::array kCallFields{json::field<&ToolCall::id>("id"), json::field<&ToolCall::type>("type"),
                             json::field_with<&ToolCall::function>("function", read_function)};

std::expected<std::vector<ToolCall>, std::string> read_calls(const Json& v) {
  return json::read_records<ToolCall>(v, "struct ToolCall", kCallFields, kOpen);
}

const std::array kSystemFields{json::field<&SystemMessage::content>("content")};
const std::array kUserFields{json::field<&UserMessage::content>("content")};
const std::array kToolResultFields{json::field<&ToolResultMessage::tool_call_id>("tool_call_id"),
                                   json::field<&ToolResultMessage::content>("content")};
// `tool_calls` may be left out and then holds none.
const std::array kAssistantFields{json::field<&AssistantMessage::content>("content"), [] {
                                    // The table is const, so the flag is changed on a local field
                                    // inside a lambda that is called at once.
                                    auto f = json::field_with<&AssistantMessage::tool_calls>(
                                        "tool_calls", read_calls);
                                    f.required = false;
                                    return f;
                                  }()};

// Reads `v` as the record M and wraps it in the ToolMessage variant. `v` is the whole message with
// its `role` still inside, a member none of the tables lists, so the read depends on kOpen to let
// it pass.
template <class M, class Table>
std::expected<ToolMessage, std::string> read_variant(const Json& v, std::string_view what,
                                                     const Table& fields) {
  auto message = json::read_record<M>(v, what, fields, kOpen);
  if (!message) return std::unexpected(std::move(message.error()));
  return ToolMessage(std::move(*message));
}

// Picks the record by `role`, then reads the same object as that record. The match is exact, so
// "User" is an unknown variant. A new role needs a field table, a branch here, its name in the
// last error text and an overload in MessageWriter.
std::expected<ToolMessage, std::string> read_message(const Json& v) {
  if (!v.is_object())
    return std::unexpected(
        json::unexpected_value_text(v, "internally tagged enum ToolMessage", false));
  auto role = v.find("role");
  if (role == v.end()) return std::unexpected("missing field `role`");
  if (!role->is_string())
    return std::unexpected(json::unexpected_value_text(*role, "variant identifier", false));
  // get_ref throws on a value of another type, which the string check above rules out. The
  // reference points into `v`, so the name is not copied.
  const auto& name = role->get_ref<const std::string&>();
  if (name == "system")
    return read_variant<SystemMessage>(v, "struct SystemMessage", kSystemFields);
  if (name == "user") return read_variant<UserMessage>(v, "struct UserMessage", kUserFields);
  if (name == "assistant")
    return read_variant<AssistantMessage>(v, "struct AssistantMessage", kAssistantFields);
  if (name == "tool")
    return read_variant<ToolResultMessage>(v, "struct ToolResultMessage", kToolResultFields);
  return std::unexpected("unknown variant `" + name +
                         "`, expected one of `system`, `user`, `assistant`, `tool`");
}

// All or nothing: the first message that fails ends the read with its error, and those read before
// it are dropped. An empty array gives an empty list.
std::expected<std::vector<ToolMessage>, std::string> read_messages(const Json& v) {
  if (!v.is_array()) return std::unexpected(json::unexpected_value_text(v, "a sequence", false));
  std::vector<ToolMessage> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto message = read_message(element);
    if (!message) return std::unexpected(std::move(message.error()));
    out.push_back(std::move(*message));
  }
  return out;
}

// The schema is held as a JSON value and not checked here; measure_text dumps it again under the
// same `inputSchema` key.
const std::array kSpecFields{json::field<&ToolSpec::name>("name"),
                             json::field<&ToolSpec::description>("description"),
                             json::field<&ToolSpec::input_schema>("inputSchema")};

std::expected<std::vector<ToolSpec>, std::string> read_specs(const Json& v) {
  return json::read_records<ToolSpec>(v, "struct ToolSpec", kSpecFields, kOpen);
}

const std::array kInputFields{json::field_with<&ToolRound::messages>("messages", read_messages),
                              json::field_with<&ToolRound::tools>("tools", read_specs)};

void write_call(json::TextWriter& w, const ToolCall& call) {
  w.begin_object();
  w.key("id");
  w.string(call.id);
  w.key("type");
  w.string(call.type);
  w.key("function");
  w.begin_object();
  w.key("name");
  w.string(call.function.name);
  w.key("arguments");
  // The arguments go out as a quoted JSON string, not as nested JSON, so any quotes inside them
  // are escaped and add to the measure.
  w.string(call.function.arguments);
  w.end_object();
  w.end_object();
}

// Visitor that writes one message, with an overload for each kind. head opens the object and
// content closes it, so content has to be the last call; the assistant overload writes its text
// itself because `tool_calls` may still follow. The writer is held by reference and must outlive
// the visitor.
struct MessageWriter {
  json::TextWriter& w;
  void head(std::string_view role) {
    w.begin_object();
    w.key("role");
    w.string(role);
  }
  void content(const std::string& text) {
    w.key("content");
    w.string(text);
    w.end_object();
  }
  void operator()(const SystemMessage& m) {
    head("system");
    content(m.content);
  }
  void operator()(const UserMessage& m) {
    head("user");
    content(m.content);
  }
  void operator()(const AssistantMessage& m) {
    head("assistant");
    w.key("content");
    w.string(m.content);
    // Leaving the key out for an empty list makes a message sent without `tool_calls` measure the
    // same as one sent with [].
    if (!m.tool_calls.empty()) {
      w.key("tool_calls");
      w.begin_array();
      for (const auto& call : m.tool_calls) write_call(w, call);
      w.end_array();
    }
    w.end_object();
  }
  void operator()(const ToolResultMessage& m) {
    head("tool");
    w.key("tool_call_id");
    w.string(m.tool_call_id);
    content(m.content);
  }
};

}  // namespace

std::expected<ToolRound, std::string> read_turn_input(const Json& v) {
  auto round = json::read_record<ToolRound>(v, "struct TurnInput", kInputFields, kOpen);
  if (!round) return std::unexpected(std::move(round.error()));
  // The output limit is set here and not taken from the page: a `max_tokens` member in the input
  // is not in kInputFields and is ignored.
  round->max_tokens = static_cast<std::uint32_t>(kRoundOutputTokens);
  return std::move(*round);
}

std::optional<std::string> measure_text(const ToolRound& round) {
  json::TextWriter w;
  w.begin_array();
  w.begin_array();
  MessageWriter messages{w};
  for (const auto& message : round.messages) std::visit(messages, message);
  w.end_array();
  w.begin_array();
  for (const auto& spec : round.tools) {
    w.begin_object();
    w.key("name");
    w.string(spec.name);
    w.key("description");
    w.string(spec.description);
    w.key("inputSchema");
    // With the strict handler dump throws on a string that is not valid UTF-8. The catch turns
    // that into an empty result, and the half-written text goes away with the local writer.
    try {
      w.raw(spec.input_schema.dump(-1, ' ', false, Json::error_handler_t::strict));
    } catch (const Json::exception&) {
      return std::nullopt;
    }
    w.end_object();
  }
  w.end_array();
  w.end_array();
  return std::string(w.text());
}

// For 1000 bytes, 2 messages and 1 tool the input is 1000 + 32 + 32 + 1024 = 2088; at a cache_miss
// price of 2 and an output price of 8 the result is 4176 + 8192 = 12368. Each sum and product
// saturates, so a huge input stays at the top of the range instead of wrapping round to a low
// price.
std::uint64_t estimate_from_measure(std::size_t measure, std::size_t messages, std::size_t tools,
                                    const ai::llm::PriceTriple& prices) {
  using ai::llm::saturating_add;
  using ai::llm::saturating_mul;
  std::uint64_t input = saturating_add(measure, saturating_mul(16, messages));
  input = saturating_add(input, saturating_mul(32, tools));
  input = saturating_add(input, kRoundOutputTokens);
  return saturating_add(saturating_mul(input, prices.cache_miss),
                        saturating_mul(kRoundOutputTokens, prices.output));
}

std::expected<std::uint64_t, EstimateRefusal> estimate_turn(const ToolRound& round,
                                                            const ai::llm::PriceTriple& prices) {
  auto text = measure_text(round);
  if (!text) return std::unexpected(EstimateRefusal::Unreadable);
  // The limits are inclusive: 48000 bytes, 40 tools and 96 messages still pass.
  if (text->size() > kMaxMeasure || round.tools.size() > kMaxTools ||
      round.messages.size() > kMaxMessages)
    return std::unexpected(EstimateRefusal::TooLong);
  return estimate_from_measure(text->size(), round.messages.size(), round.tools.size(), prices);
}

}  // namespace quillstead::companion
