// Chapter stages and reader-mood spans as the front end sends them and the
// book stores them, read against the chapter text they were cut on.
//
// Offsets count UTF-16 units of the newline-normalised text: the editor
// measures its text that way, and a stored list is kept beside the text it
// was cut on (`source_text` of the structure row). Ranges are half-open and
// never split a surrogate pair.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::ai::structure {

enum class StageEmotion : std::uint8_t { Joy, Anger, Sadness, Fear, Love, Disgust, Desire };
enum class ReaderMood : std::uint8_t {
  Amusement,
  Curiosity,
  Tension,
  Excitement,
  Anger,
  Compassion
};

std::string_view emotion_name(StageEmotion e);
std::string_view mood_name(ReaderMood m);
// The written name or any accepted Chinese alias; none for any other text.
std::optional<StageEmotion> read_stage_emotion(std::string_view name);
std::optional<ReaderMood> read_reader_mood(std::string_view name);

struct ChapterMoodSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  ReaderMood mood = ReaderMood::Tension;
  std::uint8_t intensity = 0;
  std::optional<bool> manual;  // absent: drawn by the analysis
  std::optional<std::uint8_t> reaction_version;
  friend bool operator==(const ChapterMoodSpan&, const ChapterMoodSpan&) = default;
};

struct ChapterStage {
  std::optional<std::string> slot_key;
  std::optional<std::string> frame_id;
  std::optional<bool> collapsed;
  std::string title;  // empty: an untitled stage
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::optional<StageEmotion> emotion;
  std::optional<std::uint8_t> intensity;
  std::vector<ChapterMoodSpan> moods;
  friend bool operator==(const ChapterStage&, const ChapterStage&) = default;
};

// Earlier names of the two types, kept while code written against them lands.
using MoodSpan = ChapterMoodSpan;
using Emotion = StageEmotion;

// Field-wise equality, mood spans element by element.
inline bool stages_equal(const ChapterStage& a, const ChapterStage& b) { return a == b; }
// An independent deep copy: a stage owns its texts and its span list.
inline ChapterStage copy_stage_record(const ChapterStage& stage) { return stage; }

// CR LF and lone CR become LF.
std::string normalize_newlines(std::string_view text);

// Titled stages without a frame id get "legacy:{position}:{start}:{end}:{title}",
// the id the editor derives for them too.
void fill_legacy_frame_ids(std::vector<ChapterStage>& stages);

// Reads a list from its JSON value (object or array form per stage; names of
// emotions and moods in any accepted spelling). The error names the problem.
std::expected<std::vector<ChapterStage>, std::string> deserialize_chapter_stages(
    const nlohmann::json& value);

// The stored layout: compact, keys in declared order, absent members and an
// empty mood list left out. A failure carries the JSON writer's text.
std::expected<std::string, std::string> serialize_chapter_stages(
    const std::vector<ChapterStage>& stages);
std::string serialize_chapter_stage(const ChapterStage& stage);
nlohmann::ordered_json chapter_stage_json(const ChapterStage& stage);

// The stored stages read against the normalised text they were cut on: the
// current form (offsets) when it reads at all, else the legacy form by line
// numbers, converted. None when neither reads, or the current form breaks a
// consistency rule or holds a title that is not a clean label of at most 80
// characters ("null" and an empty text are none). Titled stages without a
// frame id get the legacy one.
std::optional<std::vector<ChapterStage>> parse_chapter_stages(std::string_view text,
                                                              std::string_view stages_json);

// What the consistency rule asks of the text, from a caller that has already
// measured it: its UTF-16 length, and whether an offset is a character
// boundary of it (the start, the end or between two characters).
struct MeasuredText {
  std::uint64_t utf16_length = 0;
  std::function<bool(std::uint64_t)> is_boundary;
};
// The same reading, without another walk over the text for its boundaries.
std::optional<std::vector<ChapterStage>> parse_chapter_stages(std::string_view text,
                                                              std::string_view stages_json,
                                                              const MeasuredText& measured);

// Stages tile the text, spans lie in order inside their stage on character
// boundaries with intensity 1 to 5, and a span without the author's mark
// stands only in a titled stage or the lone untitled one.
bool stages_are_consistent(std::string_view text, const std::vector<ChapterStage>& stages);
bool stages_are_consistent(const MeasuredText& text, const std::vector<ChapterStage>& stages);

// 1 to `maximum` characters, no surrounding white space, no control character.
bool is_clean_label(std::string_view text, std::size_t maximum);

// Of a normalised text: where every line starts (UTF-16), the lines that
// hold a letter or digit (the paragraphs), and the text's UTF-16 length. A
// text with k line feeds has k + 1 lines.
// Paragraph k runs from the start of its line to the start of the line of
// paragraph k + 1 (the last one to the end of the text), so blank lines
// belong to the paragraph before them and the paragraphs tile the text.
struct ParagraphTable {
  std::vector<std::uint64_t> line_starts;
  std::vector<std::size_t> paragraph_lines;
  std::uint64_t length = 0;

  std::size_t paragraph_count() const { return paragraph_lines.size(); }
  std::uint64_t paragraph_start(std::size_t k) const {
    return k == 0 ? 0 : line_starts[paragraph_lines[k]];
  }
  std::uint64_t paragraph_end(std::size_t k) const {
    return k + 1 < paragraph_lines.size() ? line_starts[paragraph_lines[k + 1]] : length;
  }
  friend bool operator==(const ParagraphTable&, const ParagraphTable&) = default;
};
ParagraphTable paragraph_table(std::string_view text);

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

}  // namespace quillstead::ai::structure
