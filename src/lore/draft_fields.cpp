/*
 * Sorts a card's chapter-bound entries by their place in the draft, then fills both lists from
 * that order. One pass records every change and lets later values replace earlier ones; unbound
 * entries count only for keys that no placed entry has.
 */
#include "lore/draft_fields.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace quillstead::lore {

DraftFields draft_fields(const std::vector<CardFieldEntry>& fields,
                         const std::unordered_map<std::int64_t, std::size_t>& position) {
  std::vector<std::pair<std::size_t, const CardFieldEntry*>> bound;
  for (const auto& f : fields) {
    if (!f.from_chapter) continue;
    if (auto it = position.find(*f.from_chapter); it != position.end())
      bound.emplace_back(it->second, &f);
  }
  // Stable: entries of one chapter keep the card's order.
  std::stable_sort(bound.begin(), bound.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  DraftFields out;
  // std::string's operator< is a byte comparison, the order "latest" wants.
  std::map<std::string, const CardFieldEntry*> last_of_key;
  // With `age` bound at positions 2 and 5, both go to `changes` and the one at 5 stays in the map.
  for (const auto& [_, f] : bound) {
    out.changes.push_back(*f);
    last_of_key[f->key] = f;
  }
  // Unbound entries come first in card order, then the bound ones in key order.
  for (const auto& f : fields)
    if (!f.from_chapter && !last_of_key.contains(f.key)) out.latest.push_back(f);
  for (const auto& [_, f] : last_of_key) out.latest.push_back(*f);
  return out;
}

json::OrderedJson draft_fields_json(const DraftFields& fields) {
  json::OrderedJson out = json::OrderedJson::object();
  serialize_card_fields(out, "latest", fields.latest);
  serialize_card_fields(out, "changes", fields.changes);
  return out;
}

}  // namespace quillstead::lore
