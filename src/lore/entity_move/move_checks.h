// What the moves of setting cards share: the working map of every card row
// (soft-deleted ones included), on which a move or its undo is simulated
// before anything is written, and the hierarchy test of that map.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::lore {

struct EntityState {
  std::string type;
  std::optional<std::int64_t> parent;  // the stored parent_id, whatever it points at
  bool live = true;
  friend bool operator==(const EntityState&, const EntityState&) = default;
};

using WorkingMap = std::unordered_map<std::int64_t, EntityState>;

// Every row of `entities`, read inside the caller's transaction.
db::Result<WorkingMap> load_entity_states(db::Connection& conn);

// Success when every card of `ids` (all in the map) has no parent, or a
// parent in the map of exactly its own type and no cycle through itself;
// else the conflict error.
std::expected<void, AppError> check_working_hierarchy(const WorkingMap& map,
                                                      const std::set<std::int64_t>& ids);

}  // namespace quillstead::lore
