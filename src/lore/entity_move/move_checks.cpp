/*
 * Reads the whole entities table into a map held in memory and tests parent chains on that map, so
 * a caller can change it first and learn whether the outcome holds before it writes a row.
 */
#include "lore/entity_move/move_checks.h"

#include <unordered_set>

#include "lore/type_change.h"

namespace quillstead::lore {

db::Result<WorkingMap> load_entity_states(db::Connection& conn) {
  auto st = conn.cached("SELECT id, type, parent_id, deleted_at IS NULL FROM entities");
  if (!st) return std::unexpected(std::move(st.error()));
  WorkingMap map;
  auto walked = db::for_each_row(*st, [&](const db::Statement& r) {
    map.emplace(r.int64(0), EntityState{r.text(1), r.optional_int64(2), r.int64(3) != 0});
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return map;
}

std::expected<void, AppError> check_working_hierarchy(const WorkingMap& map,
                                                      const std::set<std::int64_t>& ids) {
  for (auto id : ids) {
    const auto& card = map.at(id);
    if (!card.parent) continue;
    // The parent's live flag is not looked at, so a soft-deleted parent of the same type passes.
    auto parent = map.find(*card.parent);
    if (parent == map.end() || parent->second.type != card.type)
      return std::unexpected(move_undo_conflict());
    std::unordered_set<std::int64_t> visited;
    // A repeat that is not the card itself is a loop further up and ends the walk without a
    // conflict. With 1 → 2 → 3 → 2, card 1 passes, while 2 and 3 fail when they are in `ids`.
    for (std::optional<std::int64_t> at = card.parent; at;) {
      auto it = map.find(*at);
      if (it == map.end() || !visited.insert(*at).second) break;
      if (*at == id) return std::unexpected(move_undo_conflict());
      at = it->second.parent;
    }
  }
  return {};
}

}  // namespace quillstead::lore
