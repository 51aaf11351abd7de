// Chapter stages and reader-mood spans as the book stores them, read against
// the chapter text they were cut on, and the chapter's change status.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::ai::structure {

// Offsets count UTF-16 units of the newline-normalised text.
struct MoodSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint8_t intensity = 0;
  std::optional<bool> manual;  // absent: drawn by the analysis
};

struct ChapterStage {
  std::string title;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::vector<MoodSpan> moods;
};

// CR LF and lone CR become LF.
std::string normalize_newlines(std::string_view text);

// None when the JSON is not an array of stages (the literal null included)
// or the stages break a consistency rule against the text.
std::optional<std::vector<ChapterStage>> parse_chapter_stages(std::string_view text,
                                                              std::string_view stages_json);

// Stages tile the text, spans lie in order inside their stage on character
// boundaries with intensity 1 to 5, and a span without the author's mark
// stands only in a titled stage or the lone untitled one.
bool stages_are_consistent(std::string_view text, const std::vector<ChapterStage>& stages);

bool mood_backfill_needed(std::string_view text, const std::vector<ChapterStage>& stages,
                          bool manual);

// 'new', 'modified' or 'clean', written when it differs from the stored one.
std::expected<std::string, AppError> refresh_change_status(db::Connection& conn,
                                                           std::int64_t chapter_id);

// Equal once everything but letters and digits is taken out.
bool same_letters_and_digits(std::string_view a, std::string_view b);

}  // namespace quillstead::ai::structure
