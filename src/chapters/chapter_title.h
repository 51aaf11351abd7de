// Chapter titles as the author sets them: trimmed of white space at both
// ends, "无题" when nothing is left; repeats between chapters are allowed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::chapters {

inline constexpr std::string_view kUntitled = "无题";

// The trimmed title, or "无题"; inner spaces and line breaks stay.
std::string clean_title(std::string_view title);

// Writes the cleaned title of a live chapter and answers it; ChapterNotFound
// when the chapter is missing, deleted or in a deleted draft.
std::expected<std::string, AppError> store_chapter_title(db::Connection& conn,
                                                         std::int64_t chapter_id,
                                                         std::string_view title);

// With `expected_title`: only when the stored title is byte for byte that
// text and the chapter is of `active_draft`, else Lore "章名已变化，请刷新后再试".
std::expected<std::string, AppError> rename_chapter(db::Connection& conn, std::int64_t chapter_id,
                                                    std::string_view title,
                                                    std::optional<std::string_view> expected_title,
                                                    std::int64_t active_draft);

}  // namespace quillstead::chapters
