/*
 * Works out the side effects of a type change from a map and sets in memory, leaving the map as it
 * is. The set of changing cards has to come first, because the detached children and the parents
 * that are kept are both derived from it. Removed rows are gathered by id and then labelled with
 * the types the map shows at that moment, so the records must be made before the map takes on the
 * new types.
 */
#include "lore/entity_move/type_effects.h"

#include <algorithm>
#include <tuple>

namespace quillstead::lore {

// An empty set gives false; an id that is not in the map makes `at` throw.
bool any_type_differs(const std::set<std::int64_t>& moved, const WorkingMap& map,
                      std::string_view type) {
  return std::any_of(moved.begin(), moved.end(),
                     [&](std::int64_t id) { return map.at(id).type != type; });
}

ChangingSet ids_changing_type(const std::set<std::int64_t>& moved, const WorkingMap& map,
                              const std::optional<std::string>& new_type) {
  ChangingSet out;
  if (!new_type) return out;
  for (auto id : moved)
    if (map.at(id).type != *new_type) out.insert(id);
  return out;
}

std::vector<DetachedChild> children_to_detach(const WorkingMap& map, const ChangingSet& changing,
                                              const std::optional<std::string>& new_type) {
  std::vector<DetachedChild> out;
  if (!new_type || changing.empty()) return out;
  // With card 5 going from person to item, its person child 8 is listed, while its item child 9
  // stays because it will match the parent afterwards.
  for (const auto& [id, card] : map)
    if (card.parent && changing.contains(*card.parent) && !changing.contains(id) &&
        card.type != *new_type)
      out.push_back({id, *card.parent});
  // The map has no fixed order; the sort makes the result repeatable.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return out;
}

// A parent outside the set gives none, even one that already has the new type.
std::optional<std::int64_t> parent_if_changing(std::optional<std::int64_t> stored,
                                               const ChangingSet& changing) {
  return stored && changing.contains(*stored) ? stored : std::nullopt;
}

void collect_removed_links(RemovedLinkMap& removed, const std::vector<LinkRow>& rows) {
  for (const auto& row : rows) removed.insert_or_assign(row.id, row);
}

std::vector<RemovedLink> removed_link_records(const RemovedLinkMap& removed,
                                              const WorkingMap& map) {
  auto type_of = [&](std::int64_t id) {
    auto it = map.find(id);
    return it == map.end() ? std::string() : it->second.type;
  };
  std::vector<RemovedLink> out;
  out.reserve(removed.size());
  for (const auto& [id, row] : removed)
    out.push_back({row, type_of(row.entity_id), type_of(row.target_id)});
  return out;
}

bool removed_links_equal(const std::vector<RemovedLink>& a, const std::vector<RemovedLink>& b) {
  if (a.size() != b.size()) return false;
  // The keys are tuples of references into the two lists, which therefore have to outlive them;
  // the sort below moves pointers, not rows.
  auto key = [](const RemovedLink& l) {
    return std::tie(l.row.entity_id, l.row.field, l.row.target_id, l.row.label, l.row.sort,
                    l.row.from_chapter, l.source_type, l.target_type);
  };
  auto sorted = [&](const std::vector<RemovedLink>& list) {
    std::vector<const RemovedLink*> out;
    for (const auto& l : list) out.push_back(&l);
    std::sort(out.begin(), out.end(), [&](auto* x, auto* y) { return key(*x) < key(*y); });
    return out;
  };
  auto x = sorted(a), y = sorted(b);
  // Comparing in sorted order makes repeats count: x, x, y is not equal to x, y, y.
  for (std::size_t i = 0; i < x.size(); ++i)
    if (key(*x[i]) != key(*y[i])) return false;
  return true;
}

}  // namespace quillstead::lore
