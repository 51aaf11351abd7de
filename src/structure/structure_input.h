// What an analysis run sends for one chapter's primary structure and reader
// moods: which of the two is due, the stored stages carried onto the current
// text, and the numbered material of the prompts. An earlier analysis stays
// in force wherever its text is unchanged by letters and digits, so edits of
// punctuation, spacing or line breaks alone never make an analysis due.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "structure/material.h"
#include "structure/stages.h"
#include "text/shared_text.h"

namespace quillstead::ai::structure {

enum class MoodMode : std::uint8_t {
  Off = 0,
  Moods = 1,
  MoodsWithRefresh = 2,  // also renews old automatic moods when a refresh is pending
};

// The chapter's `ai_chapter_structures` row as the structure query reads it;
// absent columns are none, 0 or false.
struct StructureRow {
  // The stored structure; none when there is no row or `stages` is 'null'.
  std::optional<std::string> source_text;
  std::optional<std::string> stages_json;
  std::optional<std::string> primary_analysis_source;
  std::int64_t primary_ignore_generation = 0;
  bool primary_retry = false;
  std::optional<std::string> analysis_source;
  std::int64_t ignore_generation = 0;
  bool mood_retry = false;
  std::int64_t edit_version = 0;
  bool manual = false;
  bool mood_backfill = false;
  bool mood_refresh_pending = false;
};

// The chapter's `ai_chapter_ignores` row; none and 0 without one.
struct IgnoreRecord {
  std::optional<std::string> source_text;
  std::int64_t generation = 0;
};

// Until `complete_structure_input`, a deferred input holds the pieces and
// counts only: no chunks and no batches; one whose walk waits as well holds
// neither pieces nor counts, only `sends`.
struct MoodInput {
  StructureMaterial material;
  std::vector<std::vector<std::size_t>> mood_batches;  // piece numbers
  std::size_t marked_pieces = 0;                       // the pieces the batches hold
  bool sends = false;                                  // at least one piece is marked
};

struct PrimaryInput {
  MaterialChunks chunks;
  std::vector<Utf16Range> changed_ranges;  // one per changed piece, in piece order
};

// What a deferred input still needs to write its material: the rest comes
// from the input itself.
struct DeferredMaterial {
  std::optional<std::string> mood_earlier;     // normalised
  std::optional<std::string> primary_earlier;  // normalised; unused when `reuse`
  std::vector<Utf16Range> regions;
  bool backfill_due = false;
  bool refresh_due = false;
  bool reuse = false;  // the primary structure sends the moods' chunks
  // Nothing was walked yet: a chapter without an earlier reading or stored
  // stages, whose paragraphs, pieces and counts all wait for completion.
  bool walk = false;
};

struct StructureInput {
  std::string title;
  text::SharedText content;             // as stored, not normalised
  ParagraphTable paragraphs;            // of the normalised content
  std::uint64_t length = 0;             // UTF-16 length of the normalised content
  std::vector<ChapterStage> stages;     // current stages on the normalised content
  std::optional<PrimaryInput> primary;  // present when the primary structure is due
  std::optional<MoodInput> mood;        // present when reader-mood work is due
  std::int64_t chapter_id = 0;
  std::int64_t ignore_generation = 0;
  std::int64_t edit_version = 0;
  bool manual = false;
  bool mood_refresh_pending = false;
  bool structure_settled = false;
  bool moods_settled = false;
  MoodMode mood_mode = MoodMode::Off;
  std::optional<DeferredMaterial> deferred;
};

enum class Deferral : std::uint8_t {
  None,
  Material,  // the chunks and mood batches wait for `complete_structure_input`
  // As Material; a chapter with nothing earlier to compare with (no stored
  // stages, no baseline) also leaves its walk: its paragraphs, pieces and
  // counts. What is due and whether moods send is known without them.
  Walk,
};

// None: the chapter is skipped (nothing due, nothing to show, or a hand-made
// structure that can no longer be placed on the text). `defer_material`:
// the chunks and mood batches are left for `complete_structure_input`.
std::optional<StructureInput> build_structure_input(std::int64_t chapter_id, std::string title,
                                                    text::SharedText content, StructureRow row,
                                                    IgnoreRecord ignore, bool structure_wanted,
                                                    MoodMode mood_mode,
                                                    bool defer_material = false);
std::optional<StructureInput> build_structure_input(std::int64_t chapter_id, std::string title,
                                                    text::SharedText content, StructureRow row,
                                                    IgnoreRecord ignore, bool structure_wanted,
                                                    MoodMode mood_mode, Deferral deferral);

// Writes a deferred input's chunks and mood batches (and, when its walk
// waited, its paragraphs, pieces and counts), exactly as an input built
// whole has them, from the text it holds; an input built whole is left as
// it is.
void complete_structure_input(StructureInput& input);

// The UTF-16 ranges of the normalised content that the input sends: the
// main structure's changed ranges, then the marked mood pieces. The same
// before and after completion; an input whose walk waits is walked here.
std::vector<Utf16Range> sent_ranges(const StructureInput& input);

}  // namespace quillstead::ai::structure
