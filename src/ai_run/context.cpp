/*
 * Turns the outcome of a run's steps into counters, a first error text, a raised cancel flag and a
 * priced job row. One RunContext is built at the start and handed by reference to the phases,
 * which report through progress_step and record_ai_job. Failures end in apply_failure_rule, which
 * stops a run by raising ctx.cancel; the phases test that flag themselves. Nothing here locks the
 * counters, so they must be changed from one thread at a time.
 */
#include "ai_run/context.h"

#include <cmath>
#include <limits>

#include "ai_run/status.h"
#include "llm/error_text.h"
#include "llm/metered_client.h"

namespace quillstead::ai::run {

namespace {

constexpr std::string_view kInsertJob =
    "INSERT INTO ai_jobs (chapter_from, chapter_to, status, result_json, cost_fen)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5)";

}  // namespace

RunContext new_run_context(ProgressEmitter emitter, RegistrySlot& registry, BookSlot& book_slot,
                           llm::SharedProvider client, const RegisteredRun& run,
                           const PhaseStart& start) {
  RunContext ctx;
  ctx.emitter = std::move(emitter);
  // Kept as plain pointers, so the registry and the book slot must outlive the context.
  ctx.registry = &registry;
  ctx.book_slot = &book_slot;
  ctx.client = std::move(client);
  ctx.cancel = run.cancel;
  ctx.phase = start.phase;
  ctx.run_id = run.run_id;
  ctx.stop = run_stop_token(registry, run.run_id);
  ctx.total = start.total;
  return ctx;
}

void store_run_error(RunContext& ctx, std::string text) {
  if (!ctx.error) ctx.error = std::move(text);
}

void apply_failure_rule(RunContext& ctx, const AppError& failure) {
  const auto kind = failure.kind();
  // Without an error text the run ends as cancelled rather than failed, since the driver's summary
  // sets its cancelled flag only while ctx.error is empty.
  if (kind != AppError::Kind::NoBookOpen && kind != AppError::Kind::BookChanged)
    store_run_error(ctx, failure.text());
  ctx.cancel.raise();
}

bool stops_run(const llm::LlmError& failure) { return llm::ends_paid_work(failure); }

void apply_failure_rule(RunContext& ctx, const llm::LlmError& failure) {
  if (!stops_run(failure)) return;
  const std::string_view provider = ctx.client ? ctx.client->name() : std::string_view{};
  store_run_error(ctx, llm::describe_llm_error(failure, provider));
  ctx.cancel.raise();
}

RunProgress context_progress(const RunContext& ctx) {
  return {ctx.phase, ctx.run_id, ctx.done, ctx.total, ctx.failed};
}

namespace {

void publish_and_emit(RunContext& ctx) {
  if (ctx.registry) publish_run_progress(*ctx.registry, context_progress(ctx));
  emit_ai_progress(ctx.emitter);
}

}  // namespace

void progress_step(RunContext& ctx, bool step_failed) {
  ctx.done += 1;
  if (step_failed) ctx.failed += 1;
  publish_and_emit(ctx);
}

void start_phase(RunContext& ctx, std::string_view phase, std::uint64_t total) {
  // Only a view is kept, so the name must outlive the context; a string literal does.
  ctx.phase = phase;
  ctx.total = total;
  ctx.done = 0;
  publish_and_emit(ctx);
}

std::int64_t job_cost_fen(const llm::TokenUsage& usage, const llm::PriceTriple& prices) {
  const double sum =
      static_cast<double>(usage.cache_hit) * static_cast<double>(prices.cache_hit) +
      static_cast<double>(usage.cache_miss) * static_cast<double>(prices.cache_miss) +
      static_cast<double>(usage.output) * static_cast<double>(prices.output);
  // Prices are thus thousandths of a yuan per million tokens: 2,000,000 output tokens at a price
  // of 500 give 1e9, then 1 yuan and 100 fen.
  const double yuan = sum / 1'000'000.0 / 1000.0;
  const double rounded = std::round(100.0 * yuan);  // half away from zero
  std::int64_t fen = 0;
  // Casting NaN or a double outside the int64 range is undefined, so both are sorted out first. As
  // a double the maximum becomes 2^63, one past the real limit, hence >= and not >.
  if (std::isnan(rounded))
    fen = 0;
  else if (rounded >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
    fen = std::numeric_limits<std::int64_t>::max();
  else if (rounded <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
    fen = std::numeric_limits<std::int64_t>::min();
  else
    fen = static_cast<std::int64_t>(rounded);
  // 1,000 output tokens at a price of 2,000 cost 0.002 yuan, which is 0.2 fen and rounds to 0; the
  // row then shows 1.
  if (yuan > 0 && fen == 0) fen = 1;
  return fen;
}

StepBooking::StepBooking() : hold_(std::make_shared<llm::SpendHold>()) {}

void record_ai_job(RunContext& ctx, std::int64_t chapter_from, std::int64_t chapter_to, bool done,
                   std::string_view note, const llm::TokenUsage& usage,
                   const std::shared_ptr<llm::SpendHold>& hold) {
  // The prices are asked before the book lock is taken.
  const auto prices = ctx.client ? ctx.client->prices() : llm::PriceTriple{};
  const auto fen = job_cost_fen(usage, prices);
  auto stored = with_run_book(ctx, [&](db::Connection& conn) -> db::Result<void> {
    return insert_job_row(
        conn, kInsertJob,
        [&](db::Statement& stmt) {
          stmt.bind(1, chapter_from)
              .bind(2, chapter_to)
              .bind(3, done ? "done" : "failed")
              .bind(4, note)
              .bind(5, fen);
        },
        fen);
  });
  // Handled once with_run_book has returned and given up the book lock. A failed insert cancels
  // the run, yet the hold below is still released.
  if (!stored) apply_failure_rule(ctx, stored.error());
  if (hold) hold->release();
}

}  // namespace quillstead::ai::run
