/*
 * Moves a chapter's stored results onto its edited text without a new analysis, for the parts the
 * caller names as unchanged. Settings, arcs and structure are tried in that order, each with its
 * own checks and its own save. The planned work is altered only after a part's save has succeeded,
 * so database and plan stay in step. A helper returning false means the part stays planned for the
 * later phases; an error stops the remaining parts but does not undo those already saved.
 */
#include "ai_run/impact_carry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/change_status.h"
#include "arc_stage/answer.h"
#include "results/analysed_chapter.h"
#include "results/extraction_baseline.h"
#include "results/move_sources.h"
#include "results/structure_inputs.h"
#include "structure/stages.h"
#include "structure/structure_save.h"

namespace quillstead::ai::run {

namespace {

constexpr std::size_t kStageTitleChars = 24;

// Pending proposals made from the last analysed text follow the chapter.
constexpr std::string_view kFollowProposalsSql =
    "UPDATE arc_proposals SET source_text = ?2 WHERE chapter_id = ?1 AND status = 'pending' AND "
    "superseded = 0\n"
    "               AND from_arc IS ?3 AND source_text IS (SELECT source_text FROM "
    "ai_chapter_arcs WHERE chapter_id = ?1)";

using Carried = std::expected<bool, AppError>;

// Every return before the commit abandons the transaction, so sources and observations already
// moved go back together and the task stays planned.
Carried carry_settings(db::Connection& conn, PreparedRun& work, std::int64_t chapter_id) {
  auto task = std::ranges::find_if(work.extraction_tasks, [&](const ExtractionTask& t) {
    return t.chapter.chapter_id == chapter_id;
  });
  if (task == work.extraction_tasks.end()) return false;
  const results::AnalysedChapter& chapter = task->chapter;
  // A chapter read whole has no earlier extraction to carry.
  if (!chapter.previous_text || chapter.replace_observations) return false;

  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto fresh = results::load_chapter_with_ignore(conn, chapter_id, chapter.text,
                                                 chapter.ignore_generation, false);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  // Zero means the chapter still reads as planned; any other value leaves it to the later phases.
  if (*fresh != 0) return false;
  auto lost = results::move_candidate_sources(conn, chapter);
  if (!lost) return std::unexpected(std::move(lost.error()));
  // A single candidate source that finds no place in the new text cancels the whole carry, since a
  // partly moved chapter would look fully analysed.
  if (!lost->empty()) return false;
  auto moved = results::move_chapter_observations(conn, chapter_id, chapter.previous_text,
                                                  chapter.text, chapter.delta(), true);
  if (!moved) return std::unexpected(std::move(moved.error()));
  if (!*moved) return false;
  // The chapter row is written only after sources and observations have moved, and the change
  // status is refreshed inside the same transaction so that it reflects that row.
  if (auto row = results::insert_ai_chapter_row(conn, chapter); !row)
    return std::unexpected(std::move(row.error()));
  if (auto status = refresh_change_status(conn, chapter_id); !status)
    return std::unexpected(std::move(status.error()));
  if (auto done = tx->commit(); !done) return std::unexpected(std::move(done.error()));

  // Task and pieces must go together: pieces left in the batches would still count as text to
  // send. The chapter reference points into the erased task and must not be used from here on.
  work.extraction_tasks.erase(task);
  results::remove_chapter_pieces(work.batches, chapter_id);
  return true;
}

// A chapter may sit in more than one arc task. The first excerpt that is still current is carried
// and ends the search.
Carried carry_arcs(db::Connection& conn, PreparedRun& work, std::int64_t chapter_id) {
  for (auto task = work.arc_tasks.begin(); task != work.arc_tasks.end(); ++task) {
    auto entry = task->excerpts.find(chapter_id);
    if (entry == task->excerpts.end()) continue;
    const arcs::stage::ArcExcerpt& excerpt = entry->second;
    auto tx = db::Transaction::begin(conn);
    if (!tx) return std::unexpected(std::move(tx.error()));
    auto current = arcs::stage::arc_excerpt_still_current(conn, chapter_id, excerpt);
    if (!current) return std::unexpected(std::move(current.error()));
    if (!*current) continue;  // rolled back; the next task may still hold it
    // This must run before the arc row is written. The statement finds the proposals to move by
    // comparing them with the analysed text stored in ai_chapter_arcs, and that is the old text
    // only until the row is replaced.
    if (auto r = db::execute(conn, kFollowProposalsSql, chapter_id,
                             std::string_view(excerpt.source_text), excerpt.arc_at_build);
        !r)
      return std::unexpected(std::move(r.error()));
    if (auto r = arcs::stage::write_chapter_arc_row(conn, chapter_id, excerpt); !r)
      return std::unexpected(std::move(r.error()));
    if (auto done = tx->commit(); !done) return std::unexpected(std::move(done.error()));

    // The excerpt reference dies with this erase. Erasing the task also invalidates the loop's
    // iterator, which is harmless only because the function returns at once.
    task->excerpts.erase(entry);
    if (task->excerpts.empty()) work.arc_tasks.erase(task);
    return true;
  }
  return false;
}

// The stored stages still fit the shape a fresh main structure would need.
bool stages_carry(const StructureTask& task) {
  // Short chapters lower both bounds: 2 paragraphs need exactly 2 stages, 5 allow 3 to 5, and 20
  // allow 3 to 7.
  const std::size_t paragraphs = task.paragraphs.paragraph_count();
  const std::size_t n = task.stages.size();
  if (n < std::min<std::size_t>(paragraphs, 3) || n > std::min<std::size_t>(paragraphs, 7))
    return false;
  return std::ranges::all_of(task.stages, [](const structure::ChapterStage& stage) {
    return structure::is_clean_label(stage.title, kStageTitleChars);
  });
}

Carried carry_structure(db::Connection& conn, PreparedRun& work, std::int64_t chapter_id,
                        PartSet parts) {
  auto task = std::ranges::find_if(
      work.structure_tasks, [&](const StructureTask& t) { return t.chapter_id == chapter_id; });
  if (task == work.structure_tasks.end()) return false;
  // What the task wanted is noted first, because the rebuild at the end needs it to work out what
  // is still owed.
  const bool had_primary = wants_primary(*task);
  const bool had_moods = task->mood.has_value();
  const bool primary = parts.contains(AnalysisPart::Primary) && had_primary &&
                       task->structure_settled && stages_carry(*task);
  const bool moods = parts.contains(AnalysisPart::Moods) && had_moods && task->moods_settled;
  if (!primary && !moods) return false;

  // The stages are copied even when just the moods are carried; the outcomes set below tell the
  // save which parts are done.
  structure::StructureResult kept;
  kept.stages.reserve(task->stages.size());
  for (const auto& stage : task->stages) kept.stages.push_back(structure::copy_stage_record(stage));
  if (primary) kept.primary = structure::PartOutcome::done();
  if (moods) kept.mood = structure::PartOutcome::done();
  auto saved = structure::save_chapter_structure(conn, *task, kept);
  if (!saved) return std::unexpected(std::move(saved.error()));
  if (!*saved) return false;

  // The structure phase does only what is left.
  auto chapter = load_selected_chapters(conn, std::vector<std::int64_t>{chapter_id});
  if (!chapter) return std::unexpected(std::move(chapter.error()));
  // Only what was wanted and not carried is asked for again. If both were wanted and the primary
  // part was carried, the reload asks for moods alone, in the task's own mood mode.
  const auto mood_mode = had_moods && !moods ? task->mood_mode : structure::MoodMode::Off;
  auto rebuilt = results::load_structure_inputs(conn, (*chapter)->ids_json, had_primary && !primary,
                                                mood_mode);
  if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
  // One chapter was requested, so an empty result means nothing is left to do and otherwise the
  // first entry replaces the task.
  if (rebuilt->empty())
    work.structure_tasks.erase(task);
  else
    *task = std::move(rebuilt->front());
  return true;
}

}  // namespace

std::expected<void, AppError> carry_unchanged_parts(db::Connection& conn, PreparedRun& work,
                                                    const ImpactItem& check, PartSet parts) {
  const std::int64_t id = check.chapter_id;
  if (parts.contains(AnalysisPart::Settings))
    if (auto r = carry_settings(conn, work, id); !r) return std::unexpected(std::move(r.error()));
  if (parts.contains(AnalysisPart::Arcs))
    if (auto r = carry_arcs(conn, work, id); !r) return std::unexpected(std::move(r.error()));
  if (parts.contains(AnalysisPart::Primary) || parts.contains(AnalysisPart::Moods))
    if (auto r = carry_structure(conn, work, id, parts); !r)
      return std::unexpected(std::move(r.error()));
  return {};
}

}  // namespace quillstead::ai::run
