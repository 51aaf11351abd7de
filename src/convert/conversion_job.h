// One episode a conversion generates, as its preparation made it: what kind
// of work it is, the novel text and passage it is made from, its plan entry
// or outline, and what the run carries for it.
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

namespace quillstead::convert {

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
  std::map<std::string, Utf16Span, std::less<>> scene_ranges;
  // What the prompts show of the passage: its numbered lines, the people and
  // places its cards name, the stage hints.
  SceneSource passage;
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

}  // namespace quillstead::convert
