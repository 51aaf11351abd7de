// The frame of a run's phases on a real open book: the failure rule, the
// book guard against a closed or reopened book, the progress step, and job
// records with their cost in fen.
#include "ai_run/context.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "llm/error_text.h"
#include "llm/scripted_provider.h"
#include "session/app_state.h"
#include "support/book_commands.h"
#include "support/rows.h"

namespace quillstead::ai::run {
namespace {

using llm::LlmError;
using llm::PriceTriple;
using llm::TokenUsage;

// Prices are in thousandths of a yuan for a million tokens, so the cost in fen is tokens × price /
// 10,000,000. For example, 2,000 tokens at 2,000 give 0.4 fen, which is booked as 1 because
// something was paid.
TEST(JobCost, StepsAreBookedInFenRoundedAndAtLeastOneWhenPaid) {
  struct Case {
    TokenUsage usage;
    PriceTriple prices;
    std::int64_t fen;
  };
  // The order is cache hit, cache miss, output, the same as in TokenUsage, so each usage lines up
  // with its price.
  const PriceTriple deepseek{200, 2000, 8000};
  for (const auto& c : std::vector<Case>{
           {{0, 1, 0}, deepseek, 1},            // 0.000002 yuan
           {{0, 0, 0}, deepseek, 0},            // nothing used
           {{0, 2000, 0}, deepseek, 1},         // 0.004 yuan: 0.4 fen raised to 1
           {{0, 0, 1'000'000}, {0, 0, 15}, 2},  // 0.015 yuan: 1.5 fen, half away from 0
           {{0, 0, 1'000'000}, {0, 0, 14}, 1},  // 1.4 fen
           {{1'000'000, 1'000'000, 1'000'000}, deepseek, 1020},  // 0.2 + 2 + 8 yuan
           {{UINT64_MAX, 0, 0}, {UINT64_MAX, 0, 0}, INT64_MAX},  // saturates
       })
    EXPECT_EQ(job_cost_fen(c.usage, c.prices), c.fen)
        << c.usage.cache_hit << "/" << c.usage.cache_miss << "/" << c.usage.output;
}

// Gives each test an app with an open book and a way to register a run on it as the program would,
// without running any phase.
class RunFrame : public testing::BookCommandsTest {
 protected:
  std::shared_ptr<testing::ScriptedProvider> provider =
      std::make_shared<testing::ScriptedProvider>();
  session::AppState& state() { return app.shell().state<session::AppState>(); }

  // Registers a run and builds its context. The token names this one opening of the book, and the
  // guard later compares it with the opening that is current.
  RunContext context() {
    work::BookToken token;
    {
      // The slot is shared with the app's commands, so the token is copied under its lock and the
      // lock is let go before the run is registered.
      std::lock_guard lock(state().book_slot.mutex);
      token = state().book_slot.value->token;
    }
    auto registered = begin_ai_run(state().running_job, book.string(),
                                   RunWork{.structure_tasks = 4, .settings_prepared = true});
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // nothing. The two tests are for two layers: the registration may fail, or it may succeed
    // without giving a run.
    EXPECT_TRUE(registered && *registered);
    return new_run_context({&app.shell(), book.string(), token}, state().running_job,
                           state().book_slot, provider, **registered, {"structure", 4});
  }
  // Rows read as from|to|status|result|fen, in the order they were booked.
  std::vector<std::string> jobs() {
    return testing::rows_of(book,
                            "SELECT chapter_from, chapter_to, status, result_json, cost_fen "
                            "FROM ai_jobs ORDER BY id");
  }
};

TEST_F(RunFrame, OnlyTheFirstStoppingFailureIsKeptAndEveryOneRaisesTheFlag) {
  auto ctx = context();
  // Failures a phase books as failed steps leave the run going.
  for (const auto& e : {LlmError::network("断了"), LlmError::server(503), LlmError::rate_limited(),
                        LlmError::refused(), LlmError::bad_reply("坏")}) {
    EXPECT_FALSE(stops_run(e));
    apply_failure_rule(ctx, e);
  }
  EXPECT_FALSE(ctx.cancel.raised());
  EXPECT_FALSE(ctx.error);

  // The first failure that stops the run sets both the flag and the error text.
  apply_failure_rule(ctx, AppError::database("disk I/O error"));
  EXPECT_TRUE(ctx.cancel.raised());
  ASSERT_TRUE(ctx.error);
  const std::string first = *ctx.error;
  EXPECT_EQ(first, AppError::database("disk I/O error").text());
  apply_failure_rule(ctx, LlmError::no_balance());
  // The empty balance came second, so the disk error stays: the first cause is the one to report.
  EXPECT_EQ(ctx.error, first);

  // The registry's run sees the flag its context raised.
  EXPECT_TRUE(state().running_job.value.current->cancel.raised());

  // A model failure that stops the run names the client's provider.
  for (const auto& e : {LlmError::no_balance(), LlmError::bad_key(), LlmError::region(),
                        LlmError::rejected("HTTP 400: 不行")}) {
    RunContext other = ctx;
    other.error.reset();
    // A copied context still shares the flag that was raised above. Without a fresh one the check
    // below would pass even if this failure raised nothing.
    other.cancel = runtime::CancelFlag();
    EXPECT_TRUE(stops_run(e));
    apply_failure_rule(other, e);
    EXPECT_EQ(other.error, llm::describe_llm_error(e, "DeepSeek"));
    EXPECT_TRUE(other.cancel.raised());
  }

  // A book that went away only cancels.
  for (const auto& e : {AppError::no_book_open(), AppError::book_changed()}) {
    RunContext gone = ctx;
    gone.error.reset();
    gone.cancel = runtime::CancelFlag();
    apply_failure_rule(gone, e);
    EXPECT_FALSE(gone.error);
    EXPECT_TRUE(gone.cancel.raised());
  }
}

TEST_F(RunFrame, ProgressStepsPublishAndAnnounceEveryStep) {
  // The window has to listen before anything is published, or the events counted at the end would
  // not arrive.
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "ai-progress"}}).ok);
  auto ctx = context();
  EXPECT_EQ(state().running_job.value.current->progress, (RunProgress{"structure", 1, 0, 4, 0}));
  progress_step(ctx);
  progress_step(ctx, true);
  // A failed step also counts as done, so two steps, one of them failed, read as 2 of 4 with 1
  // failure.
  EXPECT_EQ(*ai_run_snapshot(state().running_job, book.string()).running,
            (RunProgress{"structure", 1, 2, 4, 1}));
  // A new phase starts from 0 done and keeps the failures of the run.
  start_phase(ctx, "check", 3);
  EXPECT_EQ(*ai_run_snapshot(state().running_job, book.string()).running,
            (RunProgress{"check", 1, 0, 3, 1}));
  progress_step(ctx, true);
  EXPECT_EQ(context_progress(ctx), (RunProgress{"check", 1, 1, 3, 2}));
  std::size_t seen = 0;
  // Events arrive with a delay, so this polls for up to 200 × 5 ms. The count starts again at 0 on
  // every pass because events() gives the whole list each time.
  for (int tries = 0; tries < 200 && seen < 4; ++tries) {
    seen = 0;
    for (const auto& e : app.events())
      if (e.event == "ai-progress") {
        // The event carries only the path of the book and no numbers; whoever listens has to ask
        // for the progress itself.
        EXPECT_EQ(e.payload, (nlohmann::json{{"bookPath", book.string()}}));
        ++seen;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Three progress steps and one phase start make four. Creating the context announces nothing.
  EXPECT_EQ(seen, 4u);
}

TEST_F(RunFrame, JobRecordsAreBookedInFenAndSummed) {
  auto ctx = context();
  // Set after the context was made and still used for the bookings, so the price is read from the
  // provider when a job is recorded.
  provider->price = {0, 2000, 8000};
  record_ai_job(ctx, 3, 5, true, "{\"ok\":true}", {0, 1, 0});
  record_ai_job(ctx, 0, 0, false, "模型没有回答", {0, 0, 0});
  record_ai_job(ctx, 7, 7, true, "好", {0, 1'000'000, 1'000'000});
  // One cache-miss token rounds up to 1 fen, no usage costs 0, and a million tokens each at 2,000
  // and 8,000 cost 200 + 800 = 1,000 fen. The status then sums them to 1,001.
  EXPECT_EQ(jobs(), (std::vector<std::string>{"3|5|done|{\"ok\":true}|1",
                                              "0|0|failed|模型没有回答|0", "7|7|done|好|1000"}));
  EXPECT_FALSE(ctx.cancel.raised());
  auto status = call("ai_status");
  ASSERT_TRUE(status.ok) << status.value.dump();
  EXPECT_EQ(status.value["spentFen"], 1001);
}

// The reported sum must match the table after every poll, even if rows were changed by something
// other than a booking.
TEST_F(RunFrame, PollsBetweenBookingsAddUpWhateverElseChangedTheFile) {
  auto ctx = context();
  provider->price = {0, 0, 10};  // one fen for a million output tokens
  auto spent = [&] {
    auto status = call("ai_status");
    EXPECT_TRUE(status.ok) << status.value.dump();
    return status.value["spentFen"].get<std::int64_t>();
  };
  EXPECT_EQ(spent(), 0);
  record_ai_job(ctx, 1, 1, true, "好", {0, 0, 5'000'000});
  EXPECT_EQ(spent(), 5);
  record_ai_job(ctx, 2, 2, true, "好", {0, 0, 7'000'000});
  EXPECT_EQ(spent(), 12);
  // Another connection's commit between a poll and a booking.
  side("UPDATE ai_jobs SET cost_fen = 100 WHERE chapter_from = 1");
  record_ai_job(ctx, 3, 3, true, "好", {0, 0, 1'000'000});
  // The rows are now 100 + 7 + 1 = 108. A total that merely added the new booking to the last poll
  // would say 13.
  EXPECT_EQ(spent(), 108);
  // A change of the book's own connection between them.
  ASSERT_TRUE(with_run_book(ctx, [](db::Connection& conn) {
    return db::execute(conn, "UPDATE ai_jobs SET cost_fen = 0 WHERE chapter_from = 2");
  }));
  record_ai_job(ctx, 4, 4, true, "好", {0, 0, 2'000'000});
  // With the second row at 0 the sum is 100 + 0 + 1 + 2 = 103, so changes made through the book's
  // own connection are noticed as well.
  EXPECT_EQ(spent(), 103);
}

// Every access of a run goes through with_run_book, which must tell the opening the run began on
// from any later one, even of the same file.
TEST_F(RunFrame, TheBookGuardRefusesAClosedOrReopenedBook) {
  auto ctx = context();
  auto seen = with_run_book(ctx, [](db::Connection& conn) -> db::Result<std::int64_t> {
    auto stmt = conn.prepare("SELECT COUNT(*) FROM ai_jobs");
    if (!stmt) return std::unexpected(stmt.error());
    (void)stmt->step();
    return stmt->int64(0);
  });
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, 0);

  // The same file opened again is another opening: the run's records stay out.
  ASSERT_TRUE(app.call("main", "open_book", {{"path", book.string()}}).ok);
  {
    std::lock_guard lock(state().book_slot.mutex);
    ASSERT_TRUE(state().book_slot.value);
    ASSERT_NE(state().book_slot.value->token, ctx.emitter.book_token);
  }
  // Booking meets the changed token here. It writes no row and raises the flag, but leaves no
  // error, since a book that went away is not a failure to report.
  record_ai_job(ctx, 1, 1, true, "迟到", {0, 5, 0});
  EXPECT_TRUE(ctx.cancel.raised());
  EXPECT_FALSE(ctx.error);
  EXPECT_TRUE(jobs().empty());
  auto refused = with_run_book(ctx, [](db::Connection&) -> db::Result<int> { return 1; });
  ASSERT_FALSE(refused);
  // The two refusals differ in kind: another opening gives BookChanged, and no open book at all
  // gives NoBookOpen.
  EXPECT_EQ(refused.error().kind(), AppError::Kind::BookChanged);

  ASSERT_TRUE(app.call("main", "close_book").ok);
  auto closed = with_run_book(ctx, [](db::Connection&) -> db::Result<int> { return 1; });
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind(), AppError::Kind::NoBookOpen);
}

TEST_F(RunFrame, ADatabaseFailureWhileBookingBecomesTheRunsError) {
  auto ctx = context();
  // Drops the table through another connection, so that the insert of the next booking fails
  // inside SQLite while the book itself is still open.
  side("DROP TABLE ai_jobs");
  record_ai_job(ctx, 1, 1, true, "好", {0, 5, 0});
  EXPECT_TRUE(ctx.cancel.raised());
  ASSERT_TRUE(ctx.error);
  // The text from SQLite names the table, which shows that the real cause reaches the user and not
  // just a general message.
  EXPECT_NE(ctx.error->find("ai_jobs"), std::string::npos) << *ctx.error;
}

}  // namespace
}  // namespace quillstead::ai::run
