// The rules of the card hierarchy as a drop in the card tree applies them.
// The hierarchy is nothing but parent_id, and a parent counts only while it
// is in the map, live and of exactly the card's type; a card whose stored
// parent fails that stands at the top level, though its parent_id stays.
// Every routine computes on the working map and neither reads nor writes the
// book.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "lore/entity_move/move_checks.h"
#include "lore/entity_move/move_records.h"

namespace quillstead::lore {

inline constexpr std::string_view kSameTypeTargetText = "请选择同类的其他设定调整层级";

// Above or below `target_id`, or out of the hierarchy.
struct HierarchyPlacement {
  enum class Kind { Above, Below, Remove };
  Kind kind = Kind::Remove;
  std::int64_t target_id = 0;  // Above and Below
  friend bool operator==(const HierarchyPlacement&, const HierarchyPlacement&) = default;
};

// The card's counting parent.
std::optional<std::int64_t> same_type_parent(const WorkingMap& map, const EntityState& card);
// The stored parent when it is in the map and live, whatever its type.
std::optional<std::int64_t> live_parent(std::optional<std::int64_t> stored, const WorkingMap& map);
// Whether the card hangs, directly or further up through live cards of its
// own type, under a card of `moved`. A stored loop ends the walk.
bool has_moved_ancestor(const WorkingMap& map, const EntityState& card,
                        const std::set<std::int64_t>& moved);

// The parent changes of one drop of `moved_id` (which is in the map and
// live), in ascending card id; empty when nothing changes. Solo moves the card
// alone, its direct subordinates taking its old place; otherwise they travel
// with it and a removal takes its whole subtree out. EntityNotFound for a
// missing or deleted target, kSameTypeTargetText for the card itself or one
// of another type.
std::expected<std::vector<Member>, AppError> plan_hierarchy_move(
    const WorkingMap& map, std::int64_t moved_id, const HierarchyPlacement& placement, bool solo);

// Two member lists are compared with ==: position by position, ids, parents,
// types and conversions with their notes and fields (key, value, chapters and
// title) byte for byte.
std::vector<std::int64_t> member_ids(const std::vector<Member>& members);

}  // namespace quillstead::lore
