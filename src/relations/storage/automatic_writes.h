// After a chapter's evidence is stored, and in the same transaction: writing
// what is safe to write without the author. Only gaps are filled (an empty
// wording, an affinity the book does not state); nothing the book says is
// overwritten. Each write is kept for the scan batch's undo and marked on the
// evidence, so a rescan does not write it again.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "relations/fold.h"
#include "relations/roster.h"

namespace quillstead::relations {

// Appends the ids of the rows that passed the gate and have a baseline, in
// row order, and one change per write, in the order of writing.
std::expected<void, AppError> apply_automatic_writes(
    db::Connection& conn, std::vector<std::int64_t>& ids, std::vector<RelationChange>& undo,
    const PersonRoster& roster, std::int64_t chapter_id, std::string_view content,
    std::string_view source_hash);

}  // namespace quillstead::relations
