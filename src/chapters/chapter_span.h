// The order rule of a dated setting's span: when a setting both starts and
// ends at a chapter, the end is a chapter of the start's draft and does not
// come before the start in that draft's reading order.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::chapters {

// "章" for the main novel draft, "集" for the episodes of every other draft.
std::string_view chapter_unit_word(std::int64_t draft_id);

// Passes unless both ends are given. A start chapter that does not exist is a
// Database failure, an end of another draft InvalidOrder, an end before the
// start the Lore text "结束章不能早于开始章" (集 outside draft 1). Equal ends,
// and ends that are not live chapters of the draft, pass. Reads only.
std::expected<void, AppError> check_chapter_span(db::Connection& conn,
                                                 std::optional<std::int64_t> from_chapter,
                                                 std::optional<std::int64_t> until_chapter);

}  // namespace quillstead::chapters
