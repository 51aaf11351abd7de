// The stale marker of the detected changes: the `meta` row 'ai_changes_dirty',
// set by every writer that may move what the changes rest on, and cleared
// only by a whole-book recomputation in the same transaction.
#pragma once

#include <expected>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::ai::results {

std::expected<bool, AppError> ai_changes_dirty(db::Connection& conn);

// Recomputes the changes of the whole book and clears the marker in one
// transaction of its own; on failure both stay as they were. The reading is
// done before the transaction, so the caller must hold the book's lock for
// the whole call: nothing may write the book between the two.
std::expected<void, AppError> refresh_ai_changes(db::Connection& conn);

// The same inside the caller's transaction, so a command can commit the
// recomputation together with what it writes on top of it.
std::expected<void, AppError> refresh_ai_changes_in(db::Connection& conn);

}  // namespace quillstead::ai::results
