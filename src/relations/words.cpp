/*
 * Holds the non-template half of reading closed-set words: the string check and problem texts that
 * the header's templates call, and a nullable affinity reader built on those templates.
 */
#include "relations/words.h"

#include "json/args.h"

namespace quillstead::relations {

std::string unknown_word_text(std::string_view word, const std::string_view* words,
                              std::size_t count) {
  std::string text = "unknown variant `" + std::string(word) + "`, expected ";
  // A set of two, such as stated and inferred, is joined by "or"; other counts take the
  // comma-separated list below.
  if (count == 2)
    return text + "`" + std::string(words[0]) + "` or `" + std::string(words[1]) + "`";
  text += "one of ";
  for (std::size_t i = 0; i < count; ++i) text += (i ? ", `" : "`") + std::string(words[i]) + "`";
  return text;
}

std::expected<std::string, std::string> json_string_value(const json::Json& v) {
  if (!v.is_string()) return std::unexpected(json::unexpected_value_text(v, "a string", false));
  return v.get<std::string>();
}

std::string unexpected_member_text(std::string_view name, const json::Json& v) {
  return "member `" + std::string(name) + "`: " + json::unexpected_value_text(v, "null", false);
}

std::expected<std::optional<Affinity>, std::string> deserialize_optional_affinity(
    const json::Json& v) {
  // Null is taken out first because read_word refuses whatever is not a string.
  if (v.is_null()) return std::optional<Affinity>{};
  auto grade = read_word<Affinity>(v);
  if (!grade) return std::unexpected(std::move(grade.error()));
  return std::optional<Affinity>(*grade);
}

}  // namespace quillstead::relations
