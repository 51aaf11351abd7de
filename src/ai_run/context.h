// The frame every phase of an organise run works in: the run context with
// its first error and progress, the failure rule that decides which failures
// stop the run, the book guard through which each database step reaches the
// open book, the progress step, and the job record of every model step.
// Nothing here holds the book lock across a model call, and the book lock
// and the registry lock are never held together.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>

#include "ai_run/registry.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "llm/provider.h"
#include "runtime/guarded.h"
#include "work/open_book.h"

namespace quillstead::ai::run {

using BookSlot = runtime::Guarded<std::unique_ptr<work::OpenBook>>;

struct RunContext {
  std::optional<std::string> error;  // the first failure text; never replaced
  ProgressEmitter emitter;           // also the opening of the book the run belongs to
  RegistrySlot* registry = nullptr;
  BookSlot* book_slot = nullptr;
  llm::SharedProvider client;  // every model call of the run, metered
  runtime::CancelFlag cancel;  // only ever raised by the run
  std::stop_token stop;        // every model call of the run; drops it on a cancel from outside
  std::string_view phase;
  std::uint64_t run_id = 0;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t failed = 0;  // over the whole run
};

// A context as registration left the run: its first phase and total, and
// the registry's stop token of the run.
RunContext new_run_context(ProgressEmitter emitter, RegistrySlot& registry, BookSlot& book_slot,
                           llm::SharedProvider client, const RegisteredRun& run,
                           const PhaseStart& start);

// Keeps `text` as the run's error unless one is stored already.
void store_run_error(RunContext& ctx, std::string text);

// A book that is gone or reopened only cancels; any other error also
// becomes the run's error when it has none yet.
void apply_failure_rule(RunContext& ctx, const AppError& failure);
// A refused key, an empty balance, a rejected request, a barred region, a
// spend that cannot be booked, a reply that is not the protocol or a service
// that let the answer wait stop the run with the provider's message; other model failures leave the
// run going and the phase books the step as failed.
void apply_failure_rule(RunContext& ctx, const llm::LlmError& failure);
bool stops_run(const llm::LlmError& failure);

// The calls of one model step: what they booked, which is what the step's
// job record shows, and the hold their cost waits in until that record is
// stored (or the step ends without one), so a crash in between never leaves
// a booked call whose step the book lost.
class StepBooking {
 public:
  StepBooking();
  llm::TokenUsage total() const { return usage_.total(); }
  const std::shared_ptr<llm::SpendHold>& hold() const { return hold_; }
  llm::UsageSink sink() const { return usage_.sink(); }

 private:
  llm::UsageTally usage_;
  std::shared_ptr<llm::SpendHold> hold_;
};

// What every model call of a step is made with.
inline llm::CallContext run_call(const RunContext& ctx, const StepBooking& booked) {
  return llm::CallContext{ctx.stop, booked.sink(), booked.hold()};
}
// True when something was booked.
inline bool used_tokens(const llm::TokenUsage& usage) {
  return usage.cache_hit != 0 || usage.cache_miss != 0 || usage.output != 0;
}
// A failed call that the run dropped itself: a cancel from outside abandoned
// it, and its failure says nothing about the step.
inline bool call_abandoned(const RunContext& ctx) { return ctx.stop.stop_requested(); }

// One database step on the open book's main file under the book lock:
// NoBookOpen without a book, BookChanged when the open book is not the
// opening the run belongs to (another book, or the same file opened again).
template <class Step>
auto with_run_book(RunContext& ctx, Step&& step) -> std::invoke_result_t<Step&, db::Connection&> {
  std::lock_guard lock(ctx.book_slot->mutex);
  auto& book = ctx.book_slot->value;
  if (!book) return std::unexpected(AppError::no_book_open());
  if (!book->token || book->token != ctx.emitter.book_token)
    return std::unexpected(AppError::book_changed());
  auto conn = work::main_file_connection(*book);
  if (!conn) return std::unexpected(std::move(conn.error()));
  return step(**conn);
}

// After every step: done (and failed, for a failed step) go up by one, the
// registry gets the progress and the windows the event.
void progress_step(RunContext& ctx, bool step_failed = false);
// A new phase: its name and total, done back to 0, failed kept.
void start_phase(RunContext& ctx, std::string_view phase, std::uint64_t total);
RunProgress context_progress(const RunContext& ctx);

// The cost of a step in fen: rounded half away from zero, saturating, and at
// least 1 fen for a step that cost anything.
std::int64_t job_cost_fen(const llm::TokenUsage& usage, const llm::PriceTriple& prices);

// One row of `ai_jobs` for a finished model step. Chapter ids are 0 for a
// step not tied to chapters. A failure goes through the failure rule. What
// `hold` keeps back is booked once the row is written or has failed.
void record_ai_job(RunContext& ctx, std::int64_t chapter_from, std::int64_t chapter_to, bool done,
                   std::string_view note, const llm::TokenUsage& usage,
                   const std::shared_ptr<llm::SpendHold>& hold = {});
inline void record_ai_job(RunContext& ctx, std::int64_t chapter_from, std::int64_t chapter_to,
                          bool done, std::string_view note, const StepBooking& booked) {
  record_ai_job(ctx, chapter_from, chapter_to, done, note, booked.total(), booked.hold());
}

}  // namespace quillstead::ai::run
