// The record of one move of setting cards, which the move hands to the page
// and the page sends back to undo, redo or switch it. The book keeps no copy,
// so whatever comes back is untrusted: it is read strictly (closed objects,
// exact array lengths, ids as 64-bit integers written without fraction) and
// the move and its undo compare it with the book before anything is written.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "lore/card_reader.h"
#include "lore/type_change.h"

namespace quillstead::lore {

// What a type change did to one card: its notes before and as the move wrote
// them, and its fields before (their titles are not kept).
struct Conversion {
  std::string before_notes;
  std::string after_notes;
  std::vector<CardFieldEntry> fields;
  friend bool operator==(const Conversion&, const Conversion&) = default;
};

// One card whose type or parent the move changed.
struct Member {
  std::int64_t id = 0;
  std::optional<std::int64_t> before_parent;
  std::optional<std::int64_t> after_parent;
  std::string before_type;
  std::string after_type;
  std::optional<Conversion> conversion;  // exactly when the two types differ
  friend bool operator==(const Member&, const Member&) = default;
};

// A card the move took from its parent because that parent changed type.
struct DetachedChild {
  std::int64_t id = 0;
  std::int64_t parent_id = 0;
  friend bool operator==(const DetachedChild&, const DetachedChild&) = default;
};

// A deleted link row, with the types its two ends had before the move.
struct RemovedLink {
  LinkRow row;
  std::string source_type;
  std::string target_type;
  friend bool operator==(const RemovedLink&, const RemovedLink&) = default;
};

struct EntityMoveUndo {
  std::vector<Member> members;
  std::vector<DetachedChild> detached;
  std::vector<RemovedLink> links;
  // A hierarchy move only: the members of the same drop in its other mode.
  std::optional<std::vector<Member>> mode_alternative;
  friend bool operator==(const EntityMoveUndo&, const EntityMoveUndo&) = default;
};

// Objects with their keys in declared order; a member always has all six
// keys, "modeAlternative" is written only when present.
json::OrderedJson write_member_list(const std::vector<Member>& members);
json::OrderedJson write_move_undo(const EntityMoveUndo& undo);

// Each record as an object of its keys or as an array of its values in
// declared order (the undo record with three or four, a member six, a
// conversion and a removed link three, a detached child two). Unknown keys,
// missing required ones and values of the wrong shape are refused with the
// reader's problem text.
std::expected<EntityMoveUndo, std::string> read_move_undo(const json::Json& value);

}  // namespace quillstead::lore
