// The work of an analysis run, worked out from the book alone before the run
// starts and for its estimate: which chapters the extraction reads again and
// in which pieces, which chapters get their structure or reader moods, which
// detected changes are checked and which chapters are placed in arcs. Never
// calls the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/impact.h"
#include "arc_stage/material.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "lore/custom_types.h"
#include "results/analysed_chapter.h"
#include "results/chapter_freshness.h"
#include "results/extract_piece.h"
#include "structure/structure_input.h"

namespace quillstead::ai::run {

// A run's modules are the four parts of a chapter's analysis.
using AiModule = ai::AnalysisPart;

// None: every module.
using ModuleChoice = std::optional<std::vector<AiModule>>;

enum class AiRunMode : std::uint8_t { New, Arcs, Full };

// Exactly "arcs" and "full"; anything else, and nothing, is the ordinary run.
AiRunMode decode_run_mode(const std::optional<std::string>& mode);

using ChapterSelection = results::ChapterSelection;
using ImpactItem = ai::ImpactItem;
using ExtractionPiece = results::ExtractPiece;
using StructureTask = structure::StructureInput;
using ArcTask = arcs::stage::ArcBatch;

inline constexpr std::size_t kPieceChars = 10000;
inline constexpr std::size_t kCheckLimit = 60;

// One chapter the extraction reads again. `chapter` holds its id, current
// text and hash, the baseline's source text, the delta from that text (or
// the empty text) to the current one, the ignore generation, the current
// category count and the flags the storing side reads:
// replace_observations (the baseline cannot be trusted, the whole text is
// read), chosen_chapters_only (the run is over chosen chapters) and
// full_extraction (read whole only for categories added since).
struct ExtractionTask {
  results::AnalysedChapter chapter;
  std::string title;
  int scope = 0;  // 1: read whole only because of new categories
  std::int64_t first_new_category = 0;
  bool located_values_only = false;
};

struct PreparedRun {
  std::vector<ExtractionTask> extraction_tasks;
  std::vector<std::vector<ExtractionPiece>> batches;
  std::vector<lore::CustomEntityType> custom_categories;
  std::uint64_t estimated_chars = 0;  // of the changed ranges sent, context lines left out
  std::vector<StructureTask> structure_tasks;
  std::vector<ArcTask> arc_tasks;
  std::vector<std::int64_t> check_ids;    // the chapter of each change to verify
  std::vector<ImpactItem> impact_checks;  // small edits whose effect is asked first
  std::optional<ChapterSelection> selection;
  bool settings_ran = false;
  // Where the book stood while the chapters were read; no mark when a row
  // changed meanwhile.
  db::ChangeMark read_mark{};

  // Extraction, structure, arc or check work; impact checks alone are not.
  bool has_run_work() const;
};

// Whether a structure task asks for the main structure, for reader moods
// with something to send, and renews an older automatic mood.
bool wants_primary(const StructureTask& task);
bool sends_moods(const StructureTask& task);
bool refreshes_moods(const StructureTask& task);
bool arc_task_sends(const ArcTask& task);

// Runs and estimates work on the main novel draft only: a screenplay draft
// made current refuses.
std::expected<void, AppError> check_novel_draft(db::Connection& conn);

// None without ids (the whole book). Ids are read once each, in the given
// order; a chapter that is not a live chapter of the main draft refuses.
std::expected<std::optional<ChapterSelection>, AppError> load_selected_chapters(
    db::Connection& conn, const std::optional<std::vector<std::int64_t>>& chapter_ids);

// How the preparation reads the chapters: once for every phase, or by each
// phase's own query, the form the shared read is checked against.
enum class ChapterReads : std::uint8_t { SharedPass, PerPhase };

// Reads only, except that analysed chapters lose no baseline source text.
std::expected<PreparedRun, AppError> prepare_ai_run(db::Connection& conn, bool arcs_mode,
                                                    std::optional<ChapterSelection> selection,
                                                    const ModuleChoice& modules, bool full_mode,
                                                    ChapterReads reads = ChapterReads::SharedPass);

// The chosen chapters (their refusals unchanged), then the plan for `mode`.
std::expected<PreparedRun, AppError> prepare_run_for_selection(
    db::Connection& conn, AiRunMode mode,
    const std::optional<std::vector<std::int64_t>>& chapter_ids, const ModuleChoice& modules);

// What the author confirmed against what the run would do now. `extra_work`:
// a scan started with the run is work of its own.
std::expected<PreparedRun, AppError> check_run_plan(
    PreparedRun plan, const std::optional<std::vector<std::int64_t>>& chapter_ids, bool local_only,
    const ModuleChoice& modules, bool allow_mood_refresh, bool extra_work);

}  // namespace quillstead::ai::run
