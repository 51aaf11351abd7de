// Putting a move of setting cards back from its record. Only when every card,
// field and link the move touched still shows what the move left behind does
// the undo write anything; otherwise it refuses with the conflict text and
// the book stays byte for byte as it was. The record is the page's copy, so
// besides the "after" states it is held to what a move can have produced:
// restored fields and links must name chapters that still exist and spans a
// save would accept, and restored links must belong to a converted card.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "lore/card_rows.h"
#include "lore/entity_move/move_records.h"

namespace quillstead::lore {

// The member ids of the record, in its order, once the move is undone; all of
// it in one IMMEDIATE transaction.
std::expected<std::vector<std::int64_t>, AppError> undo_entity_move(
    db::Connection& conn, const EntityMoveUndo& undo, const ChapterSpanCheck& check_span);

}  // namespace quillstead::lore
