// The impact check of small edits. Before an analysis run redoes a chapter's
// stored results, the check compares the text each result was computed from
// with the chapter's current text and, when the changed passages fit into a
// small budget of excerpts, prepares one question for the model: which of
// those results does the edit certainly leave as they are. The run sends it
// first and carries the certified parts over instead of analysing them again.
//
// The check only reads the book; the answer is read by read_impact_answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/impact_answer.h"
#include "db/sqlite.h"

namespace quillstead::ai {

// Characters of before and after excerpts, together, per chapter.
inline constexpr std::size_t kImpactExcerptBudget = 1200;
// Unchanged characters kept on each side of a change.
inline constexpr std::size_t kImpactContextChars = 14;
inline constexpr std::uint32_t kImpactMaxTokens = 512;

// What the check needs of the run's plan, as plain values.
struct ImpactExtraction {
  std::int64_t chapter_id = 0;
  bool has_previous_text = false;  // an earlier extraction baseline is known
  bool can_carry_over = false;     // that baseline may be carried, not replaced
  bool full_extraction = false;    // it was extracted with fewer author categories
};

struct ImpactStructure {
  std::int64_t chapter_id = 0;
  bool primary_input = false;  // the primary structure is due
  bool mood_input = false;     // reader-mood work is due
  std::size_t mood_items = 0;  // items of that mood input
  bool mood_refresh_pending = false;
};

struct ImpactCategory {
  std::string_view id;
  std::string_view label;
};

// Which baselines a chapter has, their texts as types only, over `c`
// (live_chapters), `i` (ai_chapter_ignores), `l` (ai_chapters), `a`
// (ai_chapter_arcs) and `s` (ai_chapter_structures): twelve columns.
inline constexpr std::string_view kBaselineKindColumns =
    "NULL, COALESCE(i.generation, 0), nullif(typeof(l.source_text), 'null'), "
    "COALESCE(l.ignore_generation, 0), NULL, nullif(typeof(a.source_text), 'null'), "
    "COALESCE(a.ignore_generation, 0), nullif(typeof(s.primary_analysis_source), 'null'), "
    "COALESCE(s.primary_ignore_generation, 0), NULL, nullif(typeof(s.analysis_source), 'null'), "
    "COALESCE(s.ignore_generation, 0)";

struct PartBaselineKind {
  bool has_text = false;
  std::optional<std::int64_t> generation;  // none when not stored as an integer
};

struct BaselineKinds {
  std::optional<std::int64_t> generation;  // the ignore generation; none when not an integer
  std::array<PartBaselineKind, 4> parts;   // by AnalysisPart
};

// The columns of kBaselineKindColumns from `first` on.
BaselineKinds read_baseline_kinds(const db::Statement& row, int first);

struct ImpactInput {
  std::span<const ImpactExtraction> extraction;
  std::span<const std::int64_t> piece_chapters;  // the chapter of every extraction piece
  std::span<const ImpactCategory> categories;    // the author's categories in catalogue order
  std::span<const ImpactStructure> structures;
  std::span<const std::int64_t> arc_chapters;  // every chapter of every arc batch
  // The chapters' baseline kinds when already read with the same snapshot;
  // a chapter missing here is looked up.
  const std::unordered_map<std::int64_t, BaselineKinds>* kinds = nullptr;
};

struct ImpactItem {
  std::string chapter_text;  // the content the excerpts were cut from
  std::string request;       // the user text of the call
  // The parts of each group; group id k + 1 at index k.
  std::vector<std::vector<AnalysisPart>> group_parts;
  std::int64_t chapter_id = 0;
  std::int64_t ignore_generation = 0;  // read together with the text
};

// One changed passage with its bit of unchanged context.
struct ImpactChange {
  std::string before;
  std::string after;
  friend bool operator==(const ImpactChange&, const ImpactChange&) = default;
};

// The changed passages from `baseline` to `current`, letters and digits
// deciding what changed, in text order; regions that differ only in other
// characters are left out.
std::vector<ImpactChange> impact_changes(std::string_view baseline, std::string_view current);

// One item per chapter that has something to ask, in ascending chapter id.
// A chapter of the input that is not a live chapter of the main draft fails
// the whole check with the text of a chosen chapter that is gone.
db::Result<std::vector<ImpactItem>> impact_check(db::Connection& conn, const ImpactInput& input);

// Whether the retry row read at `column` (its source text) and `column + 1`
// (its ignore generation) is due for `current` under `generation`.
db::Result<bool> part_retry_pending(const db::Statement& row, int column, std::int64_t generation,
                                    std::string_view current);

// The parts the answer certifies as unchanged, or none when it cannot be
// read or does not fit the item's groups.
std::optional<PartSet> read_impact_answer(std::string_view answer, const ImpactItem& item,
                                          GroupCoverage coverage = GroupCoverage::EveryGroup);

// The system text of the impact call, introducing only the parts that the
// groups ask about.
std::string impact_prompt(std::span<const std::vector<AnalysisPart>> group_parts);

}  // namespace quillstead::ai
