// Chapter numbering: every numbered title of a draft ("第3章 风起", "第05集")
// is made to carry its chapter's position in the draft's reading order.
// Titles without a recognised number keep their names but still take a
// position.
//
// Nothing is kept between the preview and the write: the list of changes is
// its own token. The write recomputes the plan inside its transaction and
// refuses a list that no longer matches, and the undo refuses a list whose
// titles were changed since.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "text/utf8.h"

namespace quillstead::writing {

inline constexpr std::string_view kNovelUnit = "章";
inline constexpr std::string_view kScriptUnit = "集";

inline constexpr std::string_view kStaleNumbering = "目录或标题已变化，请重新预览";
inline constexpr std::string_view kUndoNumberingFailed = "有标题已改动或移除，无法撤销这次排列";

struct TitleChange {
  std::int64_t chapter_id = 0;
  std::string before;  // the whole current title
  std::string after;   // the title with its number part replaced
  friend bool operator==(const TitleChange&, const TitleChange&) = default;
};

// The byte range of the title's number part: after optional leading white
// space, "第", then the text up to the first `unit`, trimmed, made only of
// ASCII digits, fullwidth digits and Chinese numeral characters. None for
// any other title.
std::optional<text::ByteRange> parse_title_number(std::string_view title, std::string_view unit);

// The number for `position` written in the form of `old_part`: ASCII or
// fullwidth digits (zero-padded to the old width when the old part began
// with a zero), otherwise Chinese numerals.
std::string replacement_number(std::string_view old_part, std::uint32_t position);

// The renames that would make every numbered title of the draft carry its
// position, in reading order; only titles that change. A missing or deleted
// draft fails with the Script error "找不到这份稿，它可能已被删除".
std::expected<std::vector<TitleChange>, AppError> plan_chapter_numbering(db::Connection& conn,
                                                                         std::int64_t draft_id);

// Writes `changes` (their `after` titles, or their `before` titles when
// `undo`) in one immediate transaction, after checking them against the book:
// the forward list must equal a fresh plan element by element; for an undo
// every listed chapter must be live in the draft and carry its `after` title.
// Either every title of the list changes or none does.
std::expected<void, AppError> apply_chapter_numbering(db::Connection& conn, std::int64_t draft_id,
                                                      const std::vector<TitleChange>& changes,
                                                      bool undo);

}  // namespace quillstead::writing
