// The world board's three language-model tasks (a map laid out on a grid,
// props placed on places, branches of a what-if change): the request the
// page sends, the prompt built from it, and what a request would cost.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "json/args.h"
#include "json/value.h"
#include "llm/chat.h"
#include "llm/provider.h"

namespace quillstead::world {

inline constexpr std::string_view kUnknownTaskText = "请选择地图上的 AI 操作。";
inline constexpr std::string_view kInputTooLongText = "要交给 AI 的内容太多，请缩小范围再试。";
// Characters of the input's compact JSON; the system text is not counted.
inline constexpr std::size_t kMaxInputChars = 24'000;

struct Suggest {
  std::string task;
  json::Json input;
};

// An object with exactly `task` (text) and `input`, or the pair as an array.
std::expected<Suggest, std::string> read_suggest(const json::Json& value);

// Characters (Unicode scalar values) of UTF-8 text.
std::size_t count_chars(std::string_view text);

// The task's instruction after the shared preamble, the input as compact
// JSON with sorted keys, no temperature, the task's answer budget.
std::expected<ai::llm::ChatRequest, std::string> world_task_prompt(const Suggest& request);

struct WorldQuote {
  std::string provider;  // "deepseek" or "openai"
  double min_fen = 0;
  double max_fen = 0;
  std::string basis;
};

WorldQuote quote_world_task(ai::llm::Service provider, const ai::llm::ChatRequest& prompt);
json::OrderedJson quote_json(const WorldQuote& quote);

}  // namespace quillstead::world

namespace quillstead::json {

template <>
struct Kind<world::Suggest> {
  static constexpr std::string_view expected = "struct Suggest";
  static std::optional<std::string> read(const Json& v, world::Suggest& out) {
    auto request = world::read_suggest(v);
    if (!request) return std::move(request.error());
    out = std::move(*request);
    return std::nullopt;
  }
};

}  // namespace quillstead::json
