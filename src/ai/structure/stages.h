// Chapter stages and reader-mood spans as the front end sends them and the
// book stores them, read against the chapter text they were cut on, and the
// chapter's change status.
//
// Offsets count UTF-16 units of the newline-normalised text: the editor
// measures its text that way, and a stored list is kept beside the text it
// was cut on (`source_text` of the structure row).
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::ai::structure {

enum class Emotion : std::uint8_t { Joy, Anger, Sadness, Fear, Love, Disgust, Desire };
enum class ReaderMood : std::uint8_t {
  Amusement,
  Curiosity,
  Tension,
  Excitement,
  Anger,
  Compassion
};

std::string_view emotion_name(Emotion e);
std::string_view mood_name(ReaderMood m);

struct MoodSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  ReaderMood mood = ReaderMood::Tension;
  std::uint8_t intensity = 0;
  std::optional<bool> manual;  // absent: drawn by the analysis
  std::optional<std::uint8_t> reaction_version;
  friend bool operator==(const MoodSpan&, const MoodSpan&) = default;
};

struct ChapterStage {
  std::optional<std::string> slot_key;
  std::optional<std::string> frame_id;
  std::optional<bool> collapsed;
  std::string title;  // empty: an untitled stage
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::optional<Emotion> emotion;
  std::optional<std::uint8_t> intensity;
  std::vector<MoodSpan> moods;
  friend bool operator==(const ChapterStage&, const ChapterStage&) = default;
};

// CR LF and lone CR become LF.
std::string normalize_newlines(std::string_view text);

// Reads a list from its JSON value (object or array form per stage; names of
// emotions and moods in any accepted spelling). The error names the problem.
std::expected<std::vector<ChapterStage>, std::string> deserialize_chapter_stages(
    const nlohmann::json& value);

// The stored layout: compact, keys in declared order, absent members and an
// empty mood list left out. A failure carries the JSON writer's text.
std::expected<std::string, std::string> serialize_chapter_stages(
    const std::vector<ChapterStage>& stages);
nlohmann::ordered_json chapter_stage_json(const ChapterStage& stage);

// None when the JSON is not an array of stages (the literal null included)
// or the stages break a consistency rule against the text.
std::optional<std::vector<ChapterStage>> parse_chapter_stages(std::string_view text,
                                                              std::string_view stages_json);

// Stages tile the text, spans lie in order inside their stage on character
// boundaries with intensity 1 to 5, and a span without the author's mark
// stands only in a titled stage or the lone untitled one.
bool stages_are_consistent(std::string_view text, const std::vector<ChapterStage>& stages);

// 1 to `maximum` characters, no surrounding white space, no control character.
bool is_clean_label(std::string_view text, std::size_t maximum);

bool mood_backfill_needed(std::string_view text, const std::vector<ChapterStage>& stages,
                          bool manual);

struct StoredStages {
  std::string source_text;
  std::string stages_json;
  bool manual = false;
};

// The chapter's row unless its stages are 'null'.
std::expected<std::optional<StoredStages>, AppError> read_chapter_stages(db::Connection& conn,
                                                                         std::int64_t chapter_id);

// Stores the list against `source_text` (as given, not normalised) inside the
// caller's transaction; a new row starts at edit_version 1, a write raises it
// by one and keeps the analysis bookkeeping of the row.
std::expected<void, AppError> write_chapter_structure_row(db::Connection& conn,
                                                          std::int64_t chapter_id,
                                                          std::string_view source_text,
                                                          const std::vector<ChapterStage>& stages,
                                                          bool manual);

// 'new', 'modified' or 'clean', written when it differs from the stored one.
std::expected<std::string, AppError> refresh_change_status(db::Connection& conn,
                                                           std::int64_t chapter_id);

// Equal once everything but letters and digits is taken out.
bool same_letters_and_digits(std::string_view a, std::string_view b);

}  // namespace quillstead::ai::structure
