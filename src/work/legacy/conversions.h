// The conversions of data written by early releases that the schema upgrade
// runs inside the transaction of its version.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::work::legacy {

// As many screenplay drafts as legacy scripts, as many chapters outside the
// main draft and adaptations as legacy episodes, one line record per line.
std::expected<bool, AppError> check_legacy_script_conversion(db::Connection& conn);

// Speech lines with a voice mark after the name are rewritten, in chapters
// (with their mentions and anchors) and in snapshots.
std::expected<void, AppError> rebuild_legacy_script_lines(db::Connection& conn);

// Retitles a chapter; an episode untouched since its conversion stays
// untouched for that conversion's undo.
std::expected<void, AppError> retitle_episode_chapters(db::Connection& conn,
                                                       std::int64_t chapter_id,
                                                       std::string_view title);

}  // namespace quillstead::work::legacy
