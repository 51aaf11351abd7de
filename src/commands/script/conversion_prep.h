// What a conversion target asks for, turned into the jobs a conversion would
// run and checked against the book as it is now. The estimate, the architect
// and the start all prepare through here, so that what was priced and what
// is run are the same jobs with the same signatures.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/source_extract.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "lore_sync/episode_sync.h"
#include "screenplay/plan_record.h"
#include "script/chapter_info.h"
#include "script/episode_plan.h"
#include "script/source.h"

namespace quillstead::commands {

enum class JobKind { WholeChapters, ChapterPart, OutlineFirst, OutlineJob, SceneJob };

// The novel text one job is made from.
struct JobSource {
  std::int64_t chapter_id = 0;  // the first chapter of a joined source
  std::string title;
  std::string text;
};

// One paragraph of a job's passage: where it stands in the job's source text
// (bytes, and characters) and how many of its characters are not white space.
struct PassageParagraph {
  std::size_t byte_start = 0;
  std::size_t byte_end = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t visible = 0;
};

// One episode to generate.
struct ConversionJob {
  JobKind kind = JobKind::OutlineFirst;
  std::optional<std::int64_t> existing_chapter;
  JobSource source;
  std::vector<std::int64_t> source_chapter_ids;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> part_range;  // characters
  std::optional<script::EpisodePlan> planned_episode;
  std::vector<script::OutlineScene> outline;  // the target's, for an outline job
  std::string scene_id;                       // for a scene job
  // A scene job's context: how the scene before it ends, then the
  // episode's architecture and how the next scene opens.
  std::string scene_context;
  // A scene job's map of scene id → the scene's source range (UTF-16 units
  // of the episode's source text).
  std::map<std::string, convert::Utf16Span, std::less<>> scene_ranges;
  // What the prompts show of the passage: its numbered lines, the people and
  // places its cards name, the stage hints.
  convert::SceneSource passage;
  std::vector<script::SourcePart> source_parts;  // joined chapters only
  std::vector<PassageParagraph> paragraphs;      // the passage the job sends, in order
  std::uint64_t characters = 0;                  // visible characters of that passage
  bool ends_chapter = false;
  bool completes_plan = false;
  std::optional<std::string> episode_hash;
  script::Fidelity fidelity = script::Fidelity::Balanced;
  // The card sync of the episode when the run syncs card by card.
  std::optional<lore_sync::EpisodeSyncInput> sync;
};

// Where the draft's earlier conversions of the novel end: the last novel
// chapter counted converted (0 for none) and how far the chapter after it is
// covered. Conversion targets only.
using ResumeRange = std::pair<std::int64_t, std::int64_t>;

struct PreparedConversion {
  std::vector<ConversionJob> jobs;
  std::optional<ResumeRange> resume;
};

// `draft` is the open book's connection to the active draft, `novel` a
// read-only connection to the book file. Reads only.
std::expected<PreparedConversion, AppError> prepare_conversion(db::Connection& draft,
                                                               db::Connection& novel,
                                                               std::int64_t draft_id,
                                                               const screenplay::Target& target);

// The paragraph's text in `source` (the job's source text), without a
// closing carriage return.
std::string_view paragraph_text(std::string_view source, const PassageParagraph& paragraph);

struct SourceSignature {
  std::vector<std::int64_t> chapter_ids;
  std::string text_hash;
  std::optional<std::string> episode_hash;
  std::int64_t source_chapter = 0;
  friend bool operator==(const SourceSignature&, const SourceSignature&) = default;
};

std::vector<SourceSignature> source_signatures(const std::vector<ConversionJob>& jobs);

// The paragraphs of a chapter text: every line between line feeds, blank
// ones too (the model numbers them the same way), their offsets counted from
// `base` (a byte and a character offset) when the text is a part of a
// longer one.
std::vector<PassageParagraph> split_paragraphs(std::string_view text,
                                               std::pair<std::size_t, std::uint64_t> base = {});

// The novel chapters the draft can convert next, in catalogue order (the
// progress's remaining chapters), each with the paragraph its conversion
// starts at, and where earlier conversions end.
struct ChapterToConvert {
  std::int64_t id = 0;
  std::uint64_t covered_chars = 0;  // the prefix earlier episodes converted
};
struct ConversionRange {
  std::vector<ChapterToConvert> chapters;
  std::optional<ResumeRange> resume;
};
std::expected<ConversionRange, AppError> chapters_to_convert(db::Connection& draft,
                                                             db::Connection& novel,
                                                             std::int64_t draft_id);

}  // namespace quillstead::commands
