// What a move into another type does beyond the cards it converts: which of
// the moved cards change type, which subordinates lose their parent, which
// link rows go, and whether two lists of removed links describe the same
// move. All of it computes on the working map; nothing here reads the book.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "error/app_error.h"
#include "lore/entity_move/move_checks.h"
#include "lore/entity_move/move_records.h"

namespace quillstead::lore {

using ChangingSet = std::unordered_set<std::int64_t>;
// Link id → the row a move deletes; ascending ids, a later row replaces one
// of the same id.
using RemovedLinkMap = std::map<std::int64_t, LinkRow>;

// Whether a card of `moved` (all in the map) has another type than `type`.
bool any_type_differs(const std::set<std::int64_t>& moved, const WorkingMap& map,
                      std::string_view type);
// The moved cards whose type differs from `new_type`; none without one.
ChangingSet ids_changing_type(const std::set<std::int64_t>& moved, const WorkingMap& map,
                              const std::optional<std::string>& new_type);
// (child, parent) for every card, deleted ones too, below a changing card,
// not changing itself and not already of the new type; ascending child id.
std::vector<DetachedChild> children_to_detach(const WorkingMap& map, const ChangingSet& changing,
                                              const std::optional<std::string>& new_type);
// The stored parent when it changes type along with the card.
std::optional<std::int64_t> parent_if_changing(std::optional<std::int64_t> stored,
                                               const ChangingSet& changing);

void collect_removed_links(RemovedLinkMap& removed, const std::vector<LinkRow>& rows);
// The rows with the types their two ends have in the map now. An end whose
// row is gone (a row written while foreign keys were off) has the empty type:
// such a row would otherwise stop every conversion of its card, and its undo
// leaves it out.
std::vector<RemovedLink> removed_link_records(const RemovedLinkMap& removed, const WorkingMap& map);
// Equal as collections on source, field, target, label, sort, start chapter
// and the two types; link ids and the other columns do not count.
bool removed_links_equal(const std::vector<RemovedLink>& a, const std::vector<RemovedLink>& b);

}  // namespace quillstead::lore
