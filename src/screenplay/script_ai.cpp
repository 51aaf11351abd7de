/*
 * Asks a model for a JSON answer, lets the caller's reader judge it, and gives a rejected answer
 * one more try with a note on what was wrong. ask_json_twice drives ask_once; the error kind that
 * comes back decides whether to retry, what correction_note adds to the prompt and which message
 * script_failure_text builds.
 */
#include "screenplay/script_ai.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "llm/error_text.h"

namespace quillstead::screenplay {

namespace {

using Kind = ScriptAiError::Kind;

constexpr std::uint32_t kMaxOutputTokens = 8192;

// One attempt: the client's failure, a cut-off answer, or the reader's verdict.
std::expected<void, ScriptAiError> ask_once(const ai::llm::LlmProvider& client,
                                            const ai::llm::ChatRequest& request,
                                            const AnswerReader& read,
                                            const ai::llm::CallContext& ctx) {
  auto answer = client.chat_with_retry(request, ctx);
  if (!answer) {
    // BadReply is kept apart from the other client failures, which carry the client's error as
    // Kind::Llm and are not asked again.
    if (answer.error().kind() == ai::llm::LlmError::Kind::BadReply)
      return std::unexpected(ScriptAiError{});
    return std::unexpected(ScriptAiError{Kind::Llm, {}, answer.error()});
  }
  // What a cut-off answer holds is not read at all.
  if (answer->truncated) return std::unexpected(ScriptAiError{Kind::TooLong, {}, std::nullopt});
  if (auto read_ok = read(answer->text); !read_ok)
    return std::unexpected(script_ai_error(read_ok.error()));
  return {};
}

}  // namespace

// Just Invalid keeps the reader's message, which the correction note and the failure text both
// quote.
ScriptAiError script_ai_error(const script::ReplyError& error) {
  if (error.kind == script::ReplyError::Kind::Invalid)
    return {Kind::Invalid, error.message, std::nullopt};
  return {Kind::BadJson, {}, std::nullopt};
}

std::string script_failure_text(const ScriptAiError& error, std::string_view provider,
                                std::string_view stage, std::string_view hint) {
  std::string out;
  switch (error.kind) {
    case Kind::Llm:
      // Needs error.llm to be set, as ask_once does for this kind. This message goes out without
      // the hint.
      return ai::llm::describe_llm_error(*error.llm, provider);
    case Kind::TooLong:
      out = std::string(provider) + " 的" + std::string(stage) + "回答超过长度限制";
      break;
    case Kind::BadJson:
      out = std::string(provider) + " 返回的" + std::string(stage) + "为空或格式损坏";
      break;
    case Kind::Invalid:
      out = std::string(stage) + "校验失败（" + error.message + "）";
      break;
  }
  return out + "，" + std::string(hint);
}

std::string correction_note(const ScriptAiError& error) {
  std::string out = "\n";
  switch (error.kind) {
    case Kind::TooLong:
      out += "前一次回答被输出上限截断。压缩解释和重复描述，保留必填字段、原文段号覆盖和关键情节。";
      break;
    case Kind::Invalid:
      out += "前一次回答校验失败（" + error.message + "）。";
      break;
    case Kind::BadJson:
    case Kind::Llm:
      out += "前一次回答为空或不是合法 JSON。对字符串内的半角双引号、反斜线和换行使用 JSON 转义。";
      break;
  }
  return out + "重新给出符合上述要求的完整 JSON 对象。";
}

std::expected<void, ScriptAiError> ask_json_twice(const ai::llm::LlmProvider& client,
                                                  ai::llm::ChatRequest request,
                                                  const AnswerReader& read,
                                                  const ai::llm::CallContext& ctx) {
  auto first = ask_once(client, request, read, ctx);
  if (first || first.error().kind == Kind::Llm) return first;
  // A cut-off answer gets double the room, up to the cap, and never less than before: 3000 becomes
  // 6000, 5000 becomes 8192, and 10000 stays. The product is taken in 64 bits so that it cannot
  // wrap.
  if (first.error().kind == Kind::TooLong)
    request.max_tokens =
        std::max(request.max_tokens, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                         2ull * request.max_tokens, kMaxOutputTokens)));
  // `request` is this function's own copy, so the caller's prompt stays as it was. The second
  // result is final, whatever it is.
  request.user += correction_note(first.error());
  return ask_once(client, request, read, ctx);
}

}  // namespace quillstead::screenplay
