/*
 * Puts arc tasks to the model one by one and stores the answers in the book. run_arcs_phase sets
 * the retry marks first, then rebuilds each task from the book and hands the result to
 * run_arc_request, which picks the prompt, makes the call, stores the answer and adds to the
 * shared totals. The cancel flag in the context is read again between steps, since it can be
 * raised while a call is out.
 */
#include "ai_run/arcs_phase.h"

#include <string>

#include "arc_stage/answer.h"
#include "arc_stage/material.h"

namespace quillstead::ai::run {

namespace {

constexpr std::string_view kArcsPhase = "arcs";
constexpr std::string_view kArcJobNote = "篇章结果已与当前正文核对";
constexpr std::string_view kSentence = "。";

// The re-sort prompt is the placement prompt with its second sentence
// replaced; everything else, the answer's example included, is shared.
std::string make_resort_prompt() {
  const std::string_view placement = arcs::stage::kArcInstruction;
  // Adding the stop's size puts the cut behind it, so the first sentence keeps its stop. The
  // placement text must hold at least two such stops for these cuts to land properly.
  const std::size_t first = placement.find(kSentence) + kSentence.size();
  const std::size_t second = placement.find(kSentence, first) + kSentence.size();
  std::string out(placement.substr(0, first));
  out += "重新梳理下列章节的大篇章和分篇。";
  out += placement.substr(second);
  return out;
}

}  // namespace

std::string_view arc_resort_prompt() {
  // Built on first use and kept until the program ends, so the returned view stays valid.
  static const std::string prompt = make_resort_prompt();
  return prompt;
}

std::string_view arc_placement_prompt() { return arcs::stage::kArcInstruction; }

std::string_view arc_prompt(const ArcTask& request) {
  return request.resort ? arc_resort_prompt() : arc_placement_prompt();
}

std::vector<PlannedChapter> arc_list_of(const std::vector<ArcTask>& tasks) {
  std::vector<PlannedChapter> out;
  // Nothing is merged: a chapter found in two tasks appears twice in the list.
  for (const auto& task : tasks)
    for (const auto& [id, excerpt] : task.excerpts)
      out.push_back({id, excerpt.source_text.str(), excerpt.ignore_generation, 0});
  return out;
}

void run_arc_request(RunContext& ctx, const ArcTask& request, ArcTotals& totals) {
  const bool sends = !request.text.empty();
  // Stands in as the reply when nothing is sent. It takes the same storing path below and counts
  // as a step, but no job is booked for it.
  llm::ChatAnswer reply{std::string(arcs::stage::kEmptyArcAnswer), {}, false};
  const StepBooking booked;
  if (sends) {
    auto got =
        ctx.client->chat_with_retry({std::string(arc_prompt(request)), request.text, std::nullopt,
                                     static_cast<std::uint32_t>(arcs::stage::kArcAnswerMaxTokens)},
                                    run_call(ctx, booked));
    // Tested before the general failure, so a cancelled call neither reaches the failure rule nor
    // counts as a step.
    if (!got && call_abandoned(ctx)) {
      // Dropped by a cancel: booked as a reply that came too late.
      record_ai_job(ctx, 0, 0, false, kArcJobNote, booked);
      return;
    }
    if (!got) {
      apply_failure_rule(ctx, got.error());
      record_ai_job(ctx, 0, 0, false, got.error().diagnostic(), booked);
      progress_step(ctx, true);
      return;
    }
    reply = std::move(*got);
  }

  // A reply that comes back after a cancel is booked but not stored.
  const bool cancelled = ctx.cancel.raised();
  bool stored = false;
  // A cut-off reply is not offered for storing; its job is booked as not stored and its step
  // counts as failed.
  if (!cancelled && !reply.truncated) {
    auto accepted = with_run_book(ctx, [&](db::Connection& conn) {
      return arcs::stage::accept_arc_answer(conn, reply.text, request);
    });
    if (accepted) {
      stored = true;
      totals.arcs += accepted->placed;
      totals.proposals += accepted->proposed;
    } else if (accepted.error().kind() != AppError::Kind::Ai) {
      // An error of kind Ai marks just this step as failed and the phase can go on. Other kinds,
      // such as a database error, also go to the failure rule.
      apply_failure_rule(ctx, accepted.error());
    }
  }
  if (sends) record_ai_job(ctx, 0, 0, stored, kArcJobNote, booked);
  if (!cancelled) progress_step(ctx, !stored);
}

ArcTotals run_arcs_phase(RunContext& ctx, const std::vector<ArcTask>& tasks,
                         const std::vector<PlannedChapter>& arc_list) {
  ArcTotals totals;
  if (ctx.cancel.raised()) return totals;
  auto marked = with_run_book(ctx, [&](db::Connection& conn) {
    return mark_part_retries(BaselineStage::Arcs, conn, arc_list);
  });
  // A failure here does not end the phase by itself; the next line stops it if the run is now
  // cancelled.
  if (!marked) apply_failure_rule(ctx, marked.error());
  if (tasks.empty() || ctx.cancel.raised()) return totals;

  start_phase(ctx, kArcsPhase, tasks.size());
  for (const auto& task : tasks) {
    if (ctx.cancel.raised()) break;
    // Built again from the book: a chapter edited since the run was
    // prepared is no longer judged.
    auto requests = with_run_book(ctx, [&](db::Connection& conn) {
      return arcs::stage::arc_assignment_material(conn, &task, std::nullopt);
    });
    if (!requests) {
      apply_failure_rule(ctx, requests.error());
      break;
    }
    // start_phase announced one step per task, so a task with nothing left to judge must still be
    // counted or the progress would fall short.
    if (requests->empty()) {
      progress_step(ctx);
      continue;
    }
    run_arc_request(ctx, requests->front(), totals);
  }
  return totals;
}

}  // namespace quillstead::ai::run
