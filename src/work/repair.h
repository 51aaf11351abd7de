// The upkeep after a book or companion file has been opened for work.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::work {

// Rebuilds a stale mention index, restores lost analysed source texts and,
// with `recover`, settles interrupted screenplay generation.
std::expected<void, AppError> repair_after_open(db::Connection& conn, bool recover);

// Rebuilds the mention index unless meta mention_index_version is exactly
// "1"; a failed rebuild rolls back and leaves the old rows.
std::expected<void, AppError> ensure_mention_index(db::Connection& conn);

// Analysed chapters whose stored source text is missing get it back from the
// chapter or its snapshots; none: every chapter.
std::expected<void, AppError> repair_ai_chapter_sources(
    db::Connection& conn, const std::optional<std::vector<std::int64_t>>& chapter_ids);

}  // namespace quillstead::work
