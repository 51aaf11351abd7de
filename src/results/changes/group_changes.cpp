/*
 * Walks a group's entries once in the order given, carrying the value, quote and chapter that hold
 * so far, and emits a change when an entry matches no known text. The known texts start as the
 * card's values and grow with every new one, so a return to an earlier value moves the running
 * value without a change.
 */
#include "results/changes/group_changes.h"

#include <algorithm>

namespace quillstead::ai::results {

const std::string* start_value(const std::vector<CardValue>& values) {
  if (values.empty()) return nullptr;
  const auto open =
      std::ranges::find_if(values, [](const CardValue& v) { return !v.from_chapter; });
  return open != values.end() ? &open->value : &values.front().value;
}

std::vector<DetectedChange> derive_group_changes(const ChangeGroup& group,
                                                 const std::vector<CardValue>& values) {
  // Known texts with their reductions, computed once each.
  std::vector<std::pair<std::string, std::string>> known;
  for (const auto& v : values) known.emplace_back(v.value, letters_and_digits(v.value));

  std::optional<std::string> prev;
  if (const auto* start = start_value(values)) prev = *start;
  std::string prev_quote;
  std::optional<std::int64_t> prev_chapter;

  std::vector<DetectedChange> out;
  for (const auto& e : group.entries) {
    const std::string reduced = letters_and_digits(e.value);
    const auto hit = std::ranges::find_if(
        known, [&](const auto& k) { return reduced_texts_match(k.second, reduced); });
    if (hit != known.end()) {
      prev = hit->first;  // the known wording stays the old value
    } else {
      // Without a card value the first entry only sets the starting point: red, blue, red gives
      // the single change from red to blue.
      if (prev) {
        out.push_back(DetectedChange{group.owner, prev_chapter, group.owner_name, group.owner_type,
                                     group.field, group.target, *prev, e.value, prev_quote, e.quote,
                                     e.chapter_id});
      }
      known.emplace_back(e.value, reduced);
      prev = e.value;
    }
    // Moves on for matched entries too, so the next change quotes the latest statement of the old
    // value.
    prev_quote = e.quote;
    prev_chapter = e.chapter_id;
  }
  return out;
}

}  // namespace quillstead::ai::results
