// Adding a selected passage to a clue group.
#pragma once

#include <cstdint>
#include <expected>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "foreshadow/passages.h"

namespace quillstead::foreshadow {

// Adds the passage to the group headed by `clue_id`: a new clue on the
// passage's anchor, merged into the group. A passage the group already
// covers, wholly or in part, writes nothing; one that overlaps another
// clue's passage is refused. Answers `clue_id`.
std::expected<std::int64_t, AppError> add_passage_to_clue(db::Connection& conn,
                                                          std::int64_t clue_id,
                                                          const SourceInput& passage);

}  // namespace quillstead::foreshadow
