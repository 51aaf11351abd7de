/*
 * Takes the prepared structure tasks in order and, for each chapter, loads it, asks the model for
 * the main structure and then for the moods, and saves both results in one call. The book is
 * opened separately for the load, for each check that the chapter is still current and for the
 * save, so no model call runs inside it. Tokens gather in the chapter's own counters and reach its
 * job record on the finished, failed and stopped paths alike. A raised cancel ends the loop, while
 * a chapter that cannot be loaded or has changed is passed over.
 */
#include "ai_run/structure_phase.h"

#include <functional>
#include <string>
#include <vector>

#include "structure/mood_analysis.h"
#include "structure/structure_call.h"
#include "structure/structure_reply.h"
#include "structure/structure_save.h"

namespace quillstead::ai::run {
namespace {

using structure::PartOutcome;

constexpr std::string_view kStoppedNote = "整理已停止";
constexpr std::string_view kPrimaryDone = "主结构已更新";
constexpr std::string_view kMoodDone = "读者心理已更新";
constexpr std::string_view kPrimaryRetry = "主结构待重试：";
constexpr std::string_view kMoodRetry = "读者心理待重试：";
constexpr std::string_view kNotWritten = "版本已变化或本次保存失败";

// Each counter is loaded on its own, so the three numbers are a final total only once the
// chapter's requests have ended.
llm::TokenUsage usage_of(const structure::RunTokens& tokens) {
  return {tokens.cache_hit.load(), tokens.cache_miss.load(), tokens.output.load()};
}

// Callers dereference `outcome.failure` only after this answers true, so a Failed outcome must
// carry its failure.
bool failed(const PartOutcome& outcome) { return outcome.kind == PartOutcome::Kind::Failed; }

// What one chapter came to, for the counts and its job record.
struct ChapterReport {
  bool primary_updated = false;
  bool mood_updated = false;
  bool mood_counted = false;  // updated, and the mood request had batches
  bool primary_failed = false;
  bool mood_failed = false;
  bool wrote = false;
  // A part that was neither updated nor failed does not spoil success; a save that wrote nothing
  // does.
  bool success() const { return !primary_failed && !mood_failed && wrote; }
};

// With the main structure saved and the moods failed, the note is the primary-done text, "。", then
// the mood-retry text with its diagnostic. The updated flags already require a write, so a done
// text cannot stand beside the not-written one. The note is empty when the save wrote but no part
// was counted or failed.
std::string report_note(const ChapterReport& report, const PartOutcome& primary,
                        const PartOutcome& mood) {
  std::vector<std::string> parts;
  if (report.primary_updated) parts.emplace_back(kPrimaryDone);
  if (report.mood_counted) parts.emplace_back(kMoodDone);
  if (report.primary_failed)
    parts.push_back(std::string(kPrimaryRetry) + primary.failure->diagnostic());
  if (report.mood_failed) parts.push_back(std::string(kMoodRetry) + mood.failure->diagnostic());
  if (!report.wrote) parts.emplace_back(kNotWritten);
  std::string note;
  for (const auto& part : parts) {
    if (!note.empty()) note += "。";
    note += part;
  }
  return note;
}

// A chapter adds at most one to `structures`, even when both parts were updated. Main structure
// saved and moods failed gives structures 1, primary_structures 1, moods_failed 1. Moods updated
// without marked pieces raise `structures` but not `moods`.
void count(StructureCounts& counts, const ChapterReport& report) {
  if (report.primary_updated || report.mood_updated) ++counts.structures;
  if (report.primary_updated) ++counts.primary_structures;
  if (report.mood_counted) ++counts.moods;
  if (report.primary_failed) ++counts.structures_failed;
  if (report.mood_failed) ++counts.moods_failed;
}

// Lives for one chapter and keeps references to the run and the task, so both must outlive it. Its
// `access_` holds a callback bound to `this`, so the object must stay where it was built.
class ChapterStep {
 public:
  ChapterStep(RunContext& ctx, const StructureTask& task)
      : ctx_(ctx),
        task_(task),
        access_{
            *ctx.client, ctx.cancel, [this] { return still_current(); },
            tokens_,     ctx.stop,   booking_.hold(),
        } {}

  // False when the phase ends here.
  bool run(StructureCounts& counts) {
    // An error and an empty answer both skip the chapter without a count or a job record; only the
    // error goes through the failure rule. The answer is still true, which leaves ending the phase
    // to the cancel check in the loop.
    auto loaded = with_run_book(ctx_, [&](db::Connection& conn) {
      return structure::load_chapter_for_structure(task_, conn);
    });
    if (!loaded) apply_failure_rule(ctx_, loaded.error());
    if (!loaded || !*loaded) {
      progress_step(ctx_);
      return true;
    }
    if (ctx_.cancel.raised()) return stopped();

    auto primary = structure::run_primary_part(task_, access_);
    if (!primary) return stopped();
    if (failed(primary->outcome) && stops_run(*primary->outcome.failure)) {
      // A refused key or an empty balance: no mood request, no save.
      const auto& failure = *primary->outcome.failure;
      record_ai_job(ctx_, task_.chapter_id, task_.chapter_id, false, failure.diagnostic(),
                    usage_of(tokens_), booking_.hold());
      ++counts.structures_failed;
      apply_failure_rule(ctx_, failure);
      progress_step(ctx_, true);
      return true;
    }

    // Only the stages are moved out of `primary`; its outcome is still needed for the result
    // below.
    auto mood = structure::run_mood_part(task_, std::move(primary->stages), access_);
    if (!mood) return stopped();

    // Both outcomes go into the save, so a failed mood part does not discard a finished main
    // structure.
    const structure::StructureResult result{std::move(mood->stages), primary->outcome,
                                            mood->outcome};
    auto saved = with_run_book(ctx_, [&](db::Connection& conn) {
      return structure::save_chapter_structure(conn, task_, result);
    });
    if (!saved) apply_failure_rule(ctx_, saved.error());

    ChapterReport report;
    // False when the save failed and also when it ran but wrote nothing; in both cases neither
    // part counts as updated.
    report.wrote = saved && *saved;
    report.primary_updated = result.primary.is_done() && report.wrote;
    report.mood_updated = result.mood.is_done() && report.wrote;
    report.mood_counted = report.mood_updated && task_.mood && task_.mood->marked_pieces > 0;
    report.primary_failed = failed(result.primary);
    report.mood_failed = failed(result.mood);
    count(counts, report);

    const auto usage = usage_of(tokens_);
    // A chapter that succeeded without using tokens leaves no job record; a failure is recorded
    // even at no cost.
    if (used_tokens(usage) || !report.success())
      record_ai_job(ctx_, task_.chapter_id, task_.chapter_id, report.success(),
                    report_note(report, result.primary, result.mood), usage, booking_.hold());
    // Applied after the save and the job record, so a mood failure that stops the run still leaves
    // the main structure stored and the tokens booked.
    if (report.mood_failed && stops_run(*result.mood.failure))
      apply_failure_rule(ctx_, *result.mood.failure);
    progress_step(ctx_, !report.success());
    return true;
  }

 private:
  RunContext& ctx_;
  const StructureTask& task_;
  // Declared before `access_` because members are built in declaration order and `access_` is
  // initialised from both the tokens and the booking's hold.
  structure::RunTokens tokens_;
  const StepBooking booking_;  // only its hold: the tokens count what was booked
  structure::ModelAccess access_;

  // Never across a model call: the lock is taken for the one read.
  bool still_current() {
    // A failed read counts as not current, so a result is not kept on the strength of a check that
    // could not be made.
    return structure::structure_input_is_current(
        [this](const std::function<bool(db::Connection&)>& read) {
          auto seen = with_run_book(
              ctx_,
              [&](db::Connection& conn) -> std::expected<bool, AppError> { return read(conn); });
          return seen && *seen;
        },
        task_);
  }

  // The run was stopped or the chapter changed under a request: nothing is
  // stored, and tokens already spent are still booked.
  bool stopped() {
    const auto usage = usage_of(tokens_);
    if (used_tokens(usage))
      record_ai_job(ctx_, task_.chapter_id, task_.chapter_id, false, kStoppedNote, usage,
                    booking_.hold());
    // Only a raised cancel ends the phase. A chapter that changed under its request advances the
    // progress and lets the next one start.
    if (ctx_.cancel.raised()) return false;
    progress_step(ctx_);
    return true;
  }
};

}  // namespace

StructureCounts run_structure_phase(RunContext& ctx, PreparedRun& work) {
  StructureCounts counts;
  // Tested before the phase is started, so an empty or cancelled run announces no structure phase.
  if (work.structure_tasks.empty() || ctx.cancel.raised()) return counts;
  start_phase(ctx, "structure", work.structure_tasks.size());
  for (auto& task : work.structure_tasks) {
    if (ctx.cancel.raised()) break;
    // The plan holds the pieces only; the material is written for the
    // chapter in hand.
    structure::complete_structure_input(task);
    // A new step for each chapter keeps one chapter's tokens out of the next one's job record.
    ChapterStep step(ctx, task);
    if (!step.run(counts)) break;
  }
  return counts;
}

}  // namespace quillstead::ai::run
