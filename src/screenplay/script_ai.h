// One request of the screenplay jobs to the script-writing model: the
// failure it can end in, the answer read as JSON with one more try after a
// cut-off, malformed or invalid answer, and the text the author sees when
// the request finally fails.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "llm/provider.h"
#include "script/scene_reply.h"

namespace quillstead::screenplay {

// A failure of the client, or an answer that cannot be used: cut off at the
// output limit, not one JSON value, or one that breaks the reader's rules.
struct ScriptAiError {
  enum class Kind { Llm, TooLong, BadJson, Invalid };
  Kind kind = Kind::BadJson;
  std::string message;                   // Invalid
  std::optional<ai::llm::LlmError> llm;  // Llm
};

ScriptAiError script_ai_error(const script::ReplyError& error);

// "{p} 的{stage}回答超过长度限制", "{p} 返回的{stage}为空或格式损坏" or
// "{stage}校验失败（{m}）", then "，" and the hint; a client failure is its own
// text without the hint.
std::string script_failure_text(const ScriptAiError& error, std::string_view provider,
                                std::string_view stage, std::string_view hint);

// What the second attempt adds to the first one's user text: an LF, why the
// first answer failed, and the request for a whole JSON object again.
std::string correction_note(const ScriptAiError& error);

// Reads an answer's text; on success it keeps what it read.
using AnswerReader = std::function<std::expected<void, script::ReplyError>(std::string_view)>;

// Sends the request through chat_with_retry and reads the answer. An empty
// or incomplete answer counts as malformed; any other client failure is
// final at once. After a cut-off, malformed or invalid first answer the
// request goes once more with the correction note, a cut-off one with its
// output limit doubled up to 8192 tokens; the second failure is final.
std::expected<void, ScriptAiError> ask_json_twice(const ai::llm::LlmProvider& client,
                                                  ai::llm::ChatRequest request,
                                                  const AnswerReader& read,
                                                  const ai::llm::CallContext& ctx);

}  // namespace quillstead::screenplay
