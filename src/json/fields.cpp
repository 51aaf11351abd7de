/*
 * Builds the refusal for a key outside a record's table and matches a value against a closed list
 * of words. Both quote names in backticks and list the choices in the order given, so the order of
 * a table or word list shows in the texts.
 */
#include "json/fields.h"

namespace quillstead::json {

std::string unknown_field_text(std::string_view key, std::span<const std::string_view> known) {
  std::string text = "unknown field `" + std::string(key) + "`, ";
  if (known.empty()) return text + "there are no fields";
  if (known.size() == 1) return text + "expected `" + std::string(known[0]) + "`";
  if (known.size() == 2)
    return text + "expected `" + std::string(known[0]) + "` or `" + std::string(known[1]) + "`";
  text += "expected one of ";
  for (std::size_t i = 0; i < known.size(); ++i)
    text += (i ? ", `" : "`") + std::string(known[i]) + "`";
  return text;
}

std::expected<std::size_t, std::string> read_word(const Json& v,
                                                  std::span<const std::string_view> words,
                                                  std::string_view what) {
  // Points into `v` itself, at its string or its only key, so nothing is copied.
  const std::string* word = nullptr;
  if (v.is_string())
    word = &v.get_ref<const std::string&>();
  else if (v.is_object() && v.size() == 1 && v.begin()->is_null())
    word = &v.begin().key();
  else
    return std::unexpected(unexpected_value_text(v, what, false));
  // The match is exact, case included, and the answer is an index, so callers depend on the order
  // of `words`.
  for (std::size_t i = 0; i < words.size(); ++i)
    if (*word == words[i]) return i;
  std::string listed;
  for (auto w : words) listed += (listed.empty() ? "`" : ", `") + std::string(w) + "`";
  return std::unexpected("unknown variant `" + *word + "`, expected one of " + listed);
}

}  // namespace quillstead::json
