// The book's list of AI setting changes as other subsystems touch it: asking
// for the list to be checked again, and recomputing the change state of the
// chapters whose pending changes were read against another chapter's text.
// Both run inside the caller's write transaction and never commit.
#pragma once

#include <cstdint>
#include <expected>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::lore {

// Sets the 'ai_changes_dirty' flag of `meta` (kept when already set), so the
// next look at the AI changes checks them again.
std::expected<void, AppError> mark_ai_changes_dirty(db::Connection& conn);

// Refreshes the change status of every other chapter with a pending,
// unverified change that came from `chapter_id`: their status rests on it.
std::expected<void, AppError> refresh_dependent_change_state(db::Connection& conn,
                                                             std::int64_t chapter_id);

}  // namespace quillstead::lore
