/*
 * Answers parent questions on the working map and plans a hierarchy drop without touching the
 * database. The plan is a map from card to new parent, turned at the end into members for the
 * cards whose parent really changes. Only live cards of the moved card's type count as its tree,
 * and the upward walks remember where they have been, so a loop in stored parents cannot hang
 * them.
 */
#include "lore/entity_move/hierarchy.h"

#include <deque>
#include <map>
#include <unordered_set>

namespace quillstead::lore {

std::optional<std::int64_t> same_type_parent(const WorkingMap& map, const EntityState& card) {
  if (!card.parent) return std::nullopt;
  auto it = map.find(*card.parent);
  if (it == map.end() || !it->second.live || it->second.type != card.type) return std::nullopt;
  return card.parent;
}

// Unlike same_type_parent, accepts a parent of another type.
std::optional<std::int64_t> live_parent(std::optional<std::int64_t> stored, const WorkingMap& map) {
  if (!stored) return std::nullopt;
  auto it = map.find(*stored);
  if (it == map.end() || !it->second.live) return std::nullopt;
  return stored;
}

// A deleted card or one of another type ends the walk, so a moved card beyond it does not count as
// an ancestor.
bool has_moved_ancestor(const WorkingMap& map, const EntityState& card,
                        const std::set<std::int64_t>& moved) {
  std::unordered_set<std::int64_t> passed;
  for (auto at = card.parent; at;) {
    auto it = map.find(*at);
    if (it == map.end() || !passed.insert(*at).second) return false;
    if (!it->second.live || it->second.type != card.type) return false;
    if (moved.contains(*at)) return true;
    at = it->second.parent;
  }
  return false;
}

std::expected<std::vector<Member>, AppError> plan_hierarchy_move(
    const WorkingMap& map, std::int64_t moved_id, const HierarchyPlacement& placement, bool solo) {
  // at() throws for an unknown id, so the caller must have checked the moved card.
  const EntityState& moved = map.at(moved_id);
  const auto moved_parent = same_type_parent(map, moved);
  std::map<std::int64_t, std::optional<std::int64_t>> plan;
  // The live cards of the moved card's type whose stored parent is `parent`.
  auto children_of = [&](std::int64_t parent) {
    std::vector<std::int64_t> out;
    for (const auto& [id, s] : map)
      if (s.live && s.type == moved.type && s.parent == parent) out.push_back(id);
    return out;
  };
  // In solo mode the card leaves its children behind, and they close the gap by moving up to its
  // old parent.
  if (solo)
    for (auto child : children_of(moved_id)) plan[child] = moved_parent;

  if (placement.kind == HierarchyPlacement::Kind::Remove) {
    plan[moved_id] = std::nullopt;
    if (!solo) {
      // The whole subtree leaves with it; one pass builds the child lists so
      // that a deep tree costs one walk of the map.
      std::unordered_map<std::int64_t, std::vector<std::int64_t>> below;
      for (const auto& [id, s] : map)
        if (s.live && s.type == moved.type && s.parent) below[*s.parent].push_back(id);
      // Starts with the moved card, so a loop in the stored parents cannot queue it again.
      std::unordered_set<std::int64_t> seen{moved_id};
      std::deque<std::int64_t> queue{moved_id};
      while (!queue.empty()) {
        auto at = queue.front();
        queue.pop_front();
        auto it = below.find(at);
        if (it == below.end()) continue;
        for (auto child : it->second)
          if (seen.insert(child).second) {
            plan[child] = std::nullopt;
            queue.push_back(child);
          }
      }
    }
  } else {
    const std::int64_t target_id = placement.target_id;
    auto target = map.find(target_id);
    if (target == map.end() || !target->second.live)
      return std::unexpected(AppError::entity_not_found());
    if (target_id == moved_id || target->second.type != moved.type)
      return std::unexpected(AppError::lore(std::string(kSameTypeTargetText)));
    const auto target_parent = same_type_parent(map, target->second);
    bool under_moved = false;
    std::unordered_set<std::int64_t> passed;
    for (auto at = target_parent; at;) {
      auto it = map.find(*at);
      if (it == map.end() || !passed.insert(*at).second || !it->second.live ||
          it->second.type != moved.type)
        break;
      if (*at == moved_id) {
        under_moved = true;
        break;
      }
      at = it->second.parent;
    }
    // False only when the target lies below the moved card and the subtree comes along.
    const bool keep_place = !under_moved || solo;
    if (placement.kind == HierarchyPlacement::Kind::Below) {
      // Already in place: the result is empty even in solo mode, and the children planned above
      // stay put.
      if (moved_parent == target_id) return std::vector<Member>{};
      // Lifts the target out first, or the two would form a loop. With 0 above 1 above 2 above 3,
      // dropping 1 below 3 gives 3 under 0 and 1 under 3, while 2 stays under 1.
      if (!keep_place) plan[target_id] = moved_parent;
      plan[moved_id] = target_id;
    } else {
      if (target_parent == moved_id) return std::vector<Member>{};
      // The card takes over the target's old place. Without keep_place it stays where it is and
      // only the target moves, directly below it.
      if (keep_place) {
        auto planned = plan.find(target_id);
        plan[moved_id] = planned != plan.end() ? planned->second : target_parent;
      }
      plan[target_id] = moved_id;
    }
  }

  std::vector<Member> members;
  for (const auto& [id, parent] : plan) {
    const EntityState& card = map.at(id);
    // Compares with the stored parent, so an id of a deleted parent still counts as a change when
    // the plan says top level. The ordered map gives members by ascending id, which makes equal
    // plans compare equal.
    if (parent == card.parent) continue;
    members.push_back({id, card.parent, parent, card.type, card.type, std::nullopt});
  }
  return members;
}

std::vector<std::int64_t> member_ids(const std::vector<Member>& members) {
  std::vector<std::int64_t> ids;
  ids.reserve(members.size());
  for (const auto& m : members) ids.push_back(m.id);
  return ids;
}

}  // namespace quillstead::lore
