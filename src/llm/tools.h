// One round of a tool-calling conversation: the whole conversation and the
// tools go out, text or calls of tools come back. The reading companion is
// the one caller; it runs the calls itself and sends the next round.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "llm/chat.h"
#include "llm/http_client.h"
#include "llm/provider.h"

namespace quillstead::ai::llm {

struct ToolFunction {
  std::string name;
  std::string arguments;  // the model's JSON text, carried unparsed
  friend bool operator==(const ToolFunction&, const ToolFunction&) = default;
};

struct ToolCall {
  std::string id;
  std::string type;
  ToolFunction function;
  friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

struct SystemMessage {
  std::string content;
};
struct UserMessage {
  std::string content;
};
struct AssistantMessage {
  std::string content;
  std::vector<ToolCall> tool_calls;
};
struct ToolResultMessage {
  std::string tool_call_id;
  std::string content;
};
using ToolMessage = std::variant<SystemMessage, UserMessage, AssistantMessage, ToolResultMessage>;

struct ToolSpec {
  std::string name;
  std::string description;
  nlohmann::json input_schema;
};

struct ToolRound {
  std::vector<ToolMessage> messages;  // oldest first
  std::vector<ToolSpec> tools;
  std::uint32_t max_tokens = 0;
};

struct ToolRoundAnswer {
  std::string content;               // the key hidden, or the fixed refusal text
  std::vector<ToolCall> tool_calls;  // empty when the answer was cut or refused
  TokenUsage usage;
  bool truncated = false;  // finish reason "length"
};

// The request body; members of every object in byte order of their keys, as
// every generic body is written.
nlohmann::json tool_round_body(const ToolRound& round, std::string_view model, bool openai);

// A round answer holds at most this much; the bound is tested before each
// piece is kept.
inline constexpr std::size_t kMaxToolRoundBody = 0x30000;
inline constexpr std::chrono::seconds kToolRoundTimeout{60};
inline constexpr std::string_view kRefusedToolAnswer = "服务商未能回答这条消息。";

// The POST of a round to `endpoint` with its bearer key, 60 s for the whole
// exchange and the answer's size cap.
HttpRequest tool_round_request(const ToolRound& round, std::string_view endpoint,
                               std::string_view model, bool openai, std::string_view api_key);

// Sends the prepared round once and reads its answer. The usage of an answer
// that parses is reported to `ctx` before anything else can fail the round.
LlmResult<ToolRoundAnswer> finish_tool_round(const HttpClient& client, const HttpRequest& request,
                                             std::string_view api_key, ErrorMapping map_error,
                                             const CallContext& ctx);

// The answer of a round from its status and whole body.
LlmResult<ToolRoundAnswer> read_tool_round_answer(std::uint16_t status, std::string_view body,
                                                  std::string_view api_key, ErrorMapping map_error,
                                                  const CallContext& ctx);

// Bytes as UTF-8 with every malformed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace quillstead::ai::llm
