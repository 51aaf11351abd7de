/*
 * Maps planning dimensions to their Chinese words and back by position in one table.
 */
#include "commands/story_weave_plan/dimension.h"

#include <array>

#include "json/args.h"

namespace quillstead::commands::story_weave_plan {

namespace {

// Indexed by the enum's value, so both orders must match: `转折` is at 2, as is Turn. A new
// dimension needs its word here and in from_word's error text.
constexpr std::array<std::string_view, 5> kWords = {"顺推", "关系", "转折", "代价", "伏笔"};

std::expected<PlanDimension, std::string> from_word(const std::string& word) {
  for (std::size_t i = 0; i < kWords.size(); ++i)
    if (kWords[i] == word) return static_cast<PlanDimension>(i);
  return std::unexpected("unknown variant `" + word +
                         "`, expected one of `顺推`, `关系`, `转折`, `代价`, `伏笔`");
}

}  // namespace

std::string_view dimension_word(PlanDimension d) { return kWords[static_cast<std::size_t>(d)]; }

std::expected<PlanDimension, std::string> read_dimension(const json::Json& v) {
  if (v.is_string()) return from_word(v.get<std::string>());
  // `{"转折": null}` reads as Turn, just as `"转折"` does.
  if (v.is_object() && v.size() == 1 && v.begin()->is_null()) return from_word(v.begin().key());
  return std::unexpected(json::unexpected_value_text(v, "enum PlanDimension", false));
}

}  // namespace quillstead::commands::story_weave_plan
