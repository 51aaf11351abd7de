// Marking a chapter's change as needing no new analysis: its present text
// becomes the baseline that counts as analysed, and its change status is
// recomputed. Only live chapters of the main novel draft carry a status.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::writing {

inline constexpr std::string_view kIgnoredTextChanged = "正文又改过了，请重新忽略这次改动";

// Inside the caller's write transaction. With `expected_content`, the stored
// text must have the same letters and digits, else Ai "正文又改过了，请重新
// 忽略这次改动" before anything is written. Records the stored text (not the
// expected one) and answers the new status: "new", "modified" or "clean".
std::expected<std::string, AppError> ignore_chapter_change(
    db::Connection& conn, std::int64_t chapter_id,
    const std::optional<std::string>& expected_content);

}  // namespace quillstead::writing
