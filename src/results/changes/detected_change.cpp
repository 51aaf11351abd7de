/*
 * Writes an id set as JSON and compares reduced texts; the set sorts its ids and drops duplicates,
 * so 7, 3, 7 gives [3,7].
 */
#include "results/changes/detected_change.h"

#include "text/text_delta.h"

namespace quillstead::ai::results {

ChangeScope id_set_json(std::set<std::int64_t> ids) {
  std::string json = "[";
  for (const auto id : ids) {
    if (json.size() > 1) json += ',';
    json += std::to_string(id);
  }
  json += ']';
  return {std::move(ids), std::move(json)};
}

std::string letters_and_digits(std::string_view text) { return text::keep_alphanumeric(text); }

bool reduced_texts_match(std::string_view a, std::string_view b) {
  // An empty text is found in every string, so without this line it would match everything.
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  return a.find(b) != std::string_view::npos || b.find(a) != std::string_view::npos;
}

}  // namespace quillstead::ai::results
