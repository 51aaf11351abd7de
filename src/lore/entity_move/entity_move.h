// Moving setting cards: under a parent card, to the top level, into another
// type, or one card within the hierarchy of its type. A conversion writes
// the card's fields and own links (relation links excepted) into its notes
// and deletes them, detaches the children that keep another type and deletes
// the links of other cards that the new type does not accept. A move writes
// only type, notes and parent_id of cards and deletes field and link rows,
// all in one transaction; a failure leaves the book as it was.
//
// The answer carries the undo record (move_records.h). The same record comes
// back as `redo` to do an undone move again, or as `switch_mode` to replace
// the last hierarchy move by the same drop in its other mode; either is
// honoured only while the book is exactly where the record says.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"
#include "lore/entity_move/hierarchy.h"
#include "lore/entity_move/move_records.h"

namespace quillstead::lore {

// One card to move, with the type the page showed for it.
struct EntityMoveSource {
  std::int64_t id = 0;
  std::string type;
  friend bool operator==(const EntityMoveSource&, const EntityMoveSource&) = default;
};

struct EntityMoveDestination {
  enum class Kind { Parent, Top, Type, Hierarchy };
  Kind kind = Kind::Top;
  std::int64_t parent_id = 0;      // Parent
  std::string type;                // Parent (the parent's type as seen) and Type
  bool allow_type_change = false;  // Parent
  HierarchyPlacement placement;    // Hierarchy
  bool solo = false;               // Hierarchy
};

struct EntityMoveMode {
  enum class Kind { Plain, Redo, Switch };
  Kind kind = Kind::Plain;
  EntityMoveUndo record;  // Redo and Switch
};

struct EntityMoveResult {
  std::vector<std::int64_t> moved_ids;
  std::int64_t changed_types = 0;
  std::int64_t backlinks_removed = 0;
  std::optional<EntityMoveUndo> undo;
  bool can_switch_mode = false;  // written only when true
};

// {"id", "type"} or [id, type]; other keys are passed over.
std::expected<std::vector<EntityMoveSource>, std::string> read_move_sources(const json::Json& v);
// Tagged by "kind": "parent", "top", "type", "hierarchy" (with a placement
// tagged "above", "below" or "remove"); other keys are passed over, any other
// tag is refused.
std::expected<EntityMoveDestination, std::string> read_move_destination(const json::Json& v);

// The whole move in one IMMEDIATE transaction.
std::expected<EntityMoveResult, AppError> apply_entity_move(
    db::Connection& conn, const std::vector<EntityMoveSource>& sources,
    const EntityMoveDestination& destination, const EntityMoveMode& mode);

// Whether `parent_id` is a moved card or lies below one, walking through live
// and deleted cards alike.
bool destination_inside_moved(const WorkingMap& map, const std::set<std::int64_t>& moved,
                              std::int64_t parent_id);

json::OrderedJson entity_move_result_json(const EntityMoveResult& result);

// A redo whose cards changed since the undo.
inline constexpr std::string_view kMoveRedoConflictText = "相关设定已有新改动，无法重做这次调整";

}  // namespace quillstead::lore
