// The extraction baseline of a chapter (`ai_chapters`) and the observations
// read from it (`ai_observations`): committing one chapter's extraction and
// carrying its observations through an edit. Inside the caller's transaction.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "results/analysed_chapter.h"
#include "results/evidence.h"
#include "text/text_delta.h"

namespace quillstead::ai::results {

// 0 stored; 1 or 2 the chapter went stale (the codes of
// load_chapter_with_ignore) and nothing was written.
std::expected<int, AppError> store_chapter_observations(
    db::Connection& conn, const AnalysedChapter& chapter, std::vector<SourceItem> items,
    std::vector<ChapterObservation> observations);

// True when every observation of the chapter was carried into `new_text` or
// deleted; false when `stop_when_unmovable` stopped at one it could not carry.
std::expected<bool, AppError> move_chapter_observations(
    db::Connection& conn, std::int64_t chapter_id, std::optional<std::string_view> previous_text,
    std::string_view new_text, const text::TextDelta& delta, bool stop_when_unmovable);

std::expected<void, AppError> insert_ai_chapter_row(db::Connection& conn,
                                                    const AnalysedChapter& chapter);

}  // namespace quillstead::ai::results
