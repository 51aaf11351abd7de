// Merging one clue group into another: the source's head and members join
// the target, the target takes over the source's links, and the earlier of
// the two due dates stays with the target.
#pragma once

#include <cstdint>
#include <expected>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::foreshadow {

// Answers the target. A source already in the target's group writes nothing;
// a target that is not a group head, or a source that is gone or in a third
// group, is the stale-view refusal.
std::expected<std::int64_t, AppError> merge_clue_groups(db::Connection& conn,
                                                        std::int64_t source_clue,
                                                        std::int64_t target_clue);

// Both groups must lie in one draft; the target keeps the earlier due date
// (its own on a tie) and the source's is cleared.
std::expected<void, AppError> merge_clue_due_dates(db::Connection& conn, std::int64_t source_clue,
                                                   std::int64_t target_clue);

}  // namespace quillstead::foreshadow
