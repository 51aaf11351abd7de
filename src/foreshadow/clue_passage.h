// Giving an anchor its clue, and adding a selected passage to a clue group.
#pragma once

#include <cstdint>
#include <expected>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "foreshadow/passages.h"

namespace quillstead::foreshadow {

// The group that the registry shows for the anchor's clue; a new clue (no
// due date, not muted) only when no clue holds the anchor yet.
std::expected<std::int64_t, AppError> insert_registry_clue(db::Connection& conn,
                                                           std::int64_t anchor_id);

// Adds the passage to the group headed by `clue_id`: a new clue on the
// passage's anchor, merged into the group. A passage the group already
// covers, wholly or in part, writes nothing; one that overlaps another
// clue's passage is refused. Answers `clue_id`.
std::expected<std::int64_t, AppError> add_passage_to_clue(db::Connection& conn,
                                                          std::int64_t clue_id,
                                                          const SourceInput& passage);

}  // namespace quillstead::foreshadow
