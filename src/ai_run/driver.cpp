/*
 * Runs the phases of an organise run one after another on the calling thread and condenses the
 * result into a LastRunSummary. The phases share one RunContext and the PreparedRun, which they
 * change as they go, so their order matters: impact checks come before the settings list is taken,
 * and extraction before the checks and grouping that depend on its answer. A failure does not
 * leave the function early; it raises the cancel flag, later work is passed over, and the closing
 * counts and the summary are still made.
 */
#include "ai_run/driver.h"

#include <thread>
#include <utility>
#include <vector>

#include "ai_run/arcs_phase.h"
#include "ai_run/check_phase.h"
#include "ai_run/extract_phase.h"
#include "ai_run/grouping_phase.h"
#include "ai_run/impact_phase.h"
#include "ai_run/part_retries.h"
#include "ai_run/status.h"
#include "ai_run/structure_phase.h"
#include "arc_stage/run_helpers.h"

namespace quillstead::ai::run {

namespace {

std::vector<PlannedChapter> settings_list_of(const PreparedRun& work) {
  std::vector<PlannedChapter> out;
  out.reserve(work.extraction_tasks.size());
  for (const auto& task : work.extraction_tasks)
    out.push_back({task.chapter.chapter_id, task.chapter.text, task.chapter.ignore_generation,
                   task.chapter.custom_category_count});
  return out;
}

bool cancelled(const RunContext& ctx) { return ctx.cancel.raised(); }

// Both counts are 0 when the book cannot be read.
arcs::stage::BaselineCounts end_counts(RunContext& ctx, BaselineStage stage,
                                       const std::vector<PlannedChapter>& planned) {
  auto counts = with_run_book(ctx, [&](db::Connection& conn) {
    return arcs::stage::count_current_baselines(conn, stage, planned);
  });
  if (counts) return *counts;
  apply_failure_rule(ctx, counts.error());
  return {};
}

}  // namespace

LastRunSummary run_ai_organise(RunTask task, BookSlot& book_slot, RegistrySlot& registry) {
  RunContext ctx = new_run_context(std::move(task.emitter), registry, book_slot, task.client,
                                   RegisteredRun{task.cancel, task.run_id}, task.start);
  PreparedRun& work = task.work;
  // Opened beside the first phases and the retry marks: the first paid
  // request would otherwise open the spend store only after them.
  std::jthread spend_store([meter = task.meter] { llm::open_spend_store_ahead(meter); });

  if (!work.impact_checks.empty() && !cancelled(ctx)) run_impact_phase(ctx, work);

  // After the impact phase: a chapter whose settings it carried is not sent.
  const std::vector<PlannedChapter> settings_list = settings_list_of(work);
  if (!cancelled(ctx)) {
    auto marked = with_run_book(ctx, [&](db::Connection& conn) {
      return mark_part_retries(BaselineStage::Extraction, conn, settings_list, work.read_mark);
    });
    if (!marked) apply_failure_rule(ctx, marked.error());
  }

  // Joined also after a cancel, so the helper has finished before the extract phase sends its
  // batches.
  spend_store.join();
  // No cancel test is needed here, as the phase returns false by itself when the flag is up. True
  // means that a chapter read by the model was stored or that the closing change commit answered
  // true.
  const bool extracted = run_extract_phase(ctx, work);
  const StructureCounts structure = run_structure_phase(ctx, work);

  const bool whole_book = !work.selection;
  const bool checks_queued = !work.check_ids.empty();
  if (!cancelled(ctx) && whole_book && (!settings_list.empty() || checks_queued)) {
    auto refreshed = with_run_book(
        ctx, [](db::Connection& conn) { return refresh_changes_unless_blocked(conn, false); });
    if (!refreshed) apply_failure_rule(ctx, refreshed.error());
  }

  if (!cancelled(ctx)) {
    // Queued checks alone are enough for the check phase, while grouping needs a successful
    // extraction. The flag is tested again in between because it may have been raised during the
    // checks.
    if (extracted || checks_queued) run_check_phase(ctx, work.selection, extracted && whole_book);
    if (!cancelled(ctx) && extracted) run_grouping_phase(ctx, work.selection);
  }

  // Built even when cancelled: the end of the run counts its chapters.
  const std::vector<PlannedChapter> arc_list = arc_list_of(work.arc_tasks);
  const ArcTotals arc_totals = run_arcs_phase(ctx, work.arc_tasks, arc_list);

  // The end of the run, also after a cancel or a failure.
  if (!settings_list.empty() && whole_book) {
    auto accepted = with_run_book(ctx, [](db::Connection& conn) {
      return arcs::stage::auto_accept_matching_candidates(conn);
    });
    if (!accepted) apply_failure_rule(ctx, accepted.error());
  }
  const auto settings_counts = end_counts(ctx, BaselineStage::Extraction, settings_list);
  const auto arc_counts = end_counts(ctx, BaselineStage::Arcs, arc_list);

  LastRunSummary summary;
  summary.book_path = task.book_path;
  // Copied after the end counts, as a failed read there can still set the first error.
  summary.error = ctx.error;
  summary.run_id = ctx.run_id;
  summary.failed = ctx.failed;
  summary.structures = structure.structures;
  summary.primary_structures = structure.primary_structures;
  summary.moods = structure.moods;
  summary.structures_failed = structure.structures_failed;
  summary.moods_failed = structure.moods_failed;
  summary.settings_chapters = settings_counts.current;
  summary.settings_failed = settings_counts.stale;
  summary.arc_chapters = arc_counts.current;
  summary.arc_failed = arc_counts.stale;
  summary.arcs = arc_totals.arcs;
  summary.arc_proposals = arc_totals.proposals;
  // A stopping failure raises the same flag as a cancel, so a stored error wins and cancelled
  // stays false. A closed or reopened book leaves no error text and therefore counts as cancelled.
  summary.cancelled = cancelled(ctx) && !ctx.error;
  {
    std::lock_guard lock(registry.mutex);
    const auto& current = registry.value.current;
    // Taken only from this run's own entry; without a match the summary keeps its default. The
    // block gives up the registry lock before finish_ai_run is handed the same registry.
    if (current && current->run_id == ctx.run_id)
      summary.skip_change_refresh = current->skip_change_refresh;
  }
  // The summary goes in before the event goes out, so a window that reads the registry on the
  // event can find the finished run.
  finish_ai_run(registry, summary);
  emit_ai_progress(ctx.emitter);
  return summary;
}

}  // namespace quillstead::ai::run
