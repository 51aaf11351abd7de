// Carrying a chapter's candidate sources from its previous baseline text to
// the new one when the baseline moves; inside the caller's transaction.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <unordered_set>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "results/analysed_chapter.h"
#include "text/text_delta.h"

namespace quillstead::ai::results {

// The candidates that lost at least one source of the chapter: every one
// with `replace_observations`, otherwise those whose span does not map.
std::expected<std::unordered_set<std::int64_t>, AppError> move_candidate_sources(
    db::Connection& conn, const AnalysedChapter& chapter);

// The same for a caller that holds only the chapter id and the delta.
std::expected<std::unordered_set<std::int64_t>, AppError> move_candidate_sources(
    db::Connection& conn, std::int64_t chapter_id, const text::TextDelta& delta, bool drop_all);

// When the chapter's extraction baseline is `old_text`, moves it to
// `new_text` with its candidate sources and observations carried through the
// edit; candidates that lost a passage are derived again from the rest.
std::expected<void, AppError> carry_baseline_to_text(db::Connection& conn, std::int64_t chapter_id,
                                                     std::string_view old_text,
                                                     std::string_view new_text);

}  // namespace quillstead::ai::results
