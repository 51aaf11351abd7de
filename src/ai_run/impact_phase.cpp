/*
 * Runs the planned impact checks one after another, asking the model about each edit and handing
 * the parts it calls unchanged to the carry step. The chapter is compared with the plan before the
 * request, so no tokens are spent on an outdated check. Failures go through the run's failure
 * rule, and the loop looks at the cancel flag before each check.
 */
#include "ai_run/impact_phase.h"

#include <cstddef>
#include <optional>
#include <string_view>

#include "ai_run/impact_carry.h"
#include "analysis/impact.h"
#include "results/analysed_chapter.h"

namespace quillstead::ai::run {

namespace {

constexpr std::string_view kImpactPhase = "impact";
constexpr std::string_view kJudgedNote = "正文改动影响判断";
constexpr std::string_view kNotJudgedNote = "正文改动影响未能判断，继续待办";

void impact_step(RunContext& ctx, PreparedRun& work, const ImpactItem& check) {
  const auto id = check.chapter_id;
  auto fresh = with_run_book(ctx, [&](db::Connection& conn) {
    return results::load_chapter_with_ignore(conn, id, check.chapter_text, check.ignore_generation,
                                             false);
  });
  if (!fresh) {
    apply_failure_rule(ctx, fresh.error());
    return;
  }
  // Edited again, ignored or gone since the run was planned: the later
  // phases see it as it is now.
  if (*fresh != 0) return;

  const StepBooking booked;
  auto answer = ctx.client->chat_with_retry(
      {impact_prompt(check.group_parts), check.request, std::nullopt, kImpactMaxTokens},
      run_call(ctx, booked));
  if (!answer) {
    apply_failure_rule(ctx, answer.error());
    record_ai_job(ctx, id, id, false, kNotJudgedNote, booked);
    return;
  }
  std::optional<PartSet> unchanged;
  // A truncated answer is not read at all, so nothing is carried and the job is recorded as
  // unsuccessful.
  if (!answer->truncated)
    unchanged = read_impact_answer(answer->text, check, GroupCoverage::AnsweredGroups);
  // An empty set is a readable answer that certifies nothing: no carry, but a successful job. No
  // value means the answer could not be read.
  if (unchanged && !unchanged->empty() && !ctx.cancel.raised()) {
    auto carried = with_run_book(ctx, [&](db::Connection& conn) {
      return carry_unchanged_parts(conn, work, check, *unchanged);
    });
    if (!carried) apply_failure_rule(ctx, carried.error());
  }
  // Whether the answer could be read, not whether the carry went through.
  record_ai_job(ctx, id, id, unchanged.has_value(), kJudgedNote, booked);
}

}  // namespace

void run_impact_phase(RunContext& ctx, PreparedRun& work) {
  const std::size_t checks = work.impact_checks.size();
  // The phase may already stand at its start with the same total; starting it again is then
  // skipped.
  if (ctx.phase != kImpactPhase || ctx.total != checks || ctx.done != 0)
    start_phase(ctx, kImpactPhase, checks);
  for (std::size_t i = 0; i < checks; ++i) {
    if (ctx.cancel.raised()) return;  // the rest is dropped, not counted
    // Carrying edits the task lists and batches in the work but not the list of checks, so this
    // reference stays valid through the step.
    impact_step(ctx, work, work.impact_checks[i]);
    progress_step(ctx);
  }
}

}  // namespace quillstead::ai::run
