// The status the page polls every 1.5 s while a run works, on a book of
// 10,000 chapters with 2,000 pending candidates and 5,000 job records: the
// whole command, and apart from it the part that holds the book lock. The
// floor is the two plain statements the running status makes. Limits: 5 ms
// for the command, 1 ms with the book lock held (the counters "limit_ms" and
// "lock_limit_ms" beside the measured "lock_ms"); "sum_ms" is the part of the
// floor that sums the job records, which grows with every step ever booked.
// Between two polls of an unchanged file the counts come from memory;
// "miss_lock_ms" is the book lock held by the first poll after another change,
// "booked_lock_ms" after a job booked on an otherwise unchanged file,
// "saved_lock_ms" after a chapter saved and "other_lock_ms" after a write to
// a table neither count reads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>

#include "ai_run/registry.h"
#include "ai_run/status.h"
#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "session/book_access.h"

namespace {

using namespace quillstead;
using Clock = std::chrono::steady_clock;

constexpr int kChapters = 10000;
constexpr int kCandidates = 2000;
constexpr int kJobs = 5000;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bench::OpenedBench& running_book() {
  static bench::OpenedBench* made = [] {
    auto& b = bench::own_opened_bench({kChapters, 0}, "ai_status");
    auto& conn = b.conn();
    if (!conn.exec("BEGIN IMMEDIATE")) std::abort();
    for (int i = 1; i <= kCandidates; ++i)
      if (!db::execute(conn,
                       "INSERT INTO ai_candidates (id, type, name, status) VALUES (?1, 'person', "
                       "?2, 'pending')",
                       i, "候选" + std::to_string(i)))
        std::abort();
    if (!conn.exec("INSERT INTO ai_candidate_sources (candidate_id, chapter_id, payload) "
                   "SELECT id, NULL, '' FROM ai_candidates WHERE id % 10 = 0"))
      std::abort();
    for (int i = 0; i < kJobs; ++i)
      if (!db::execute(conn,
                       "INSERT INTO ai_jobs (chapter_from, chapter_to, status, result_json, "
                       "cost_fen) VALUES (?1, ?1, 'done', '{}', 3)",
                       1 + i % kChapters))
        std::abort();
    if (!conn.exec("COMMIT")) std::abort();
    auto run = ai::run::begin_ai_run(b.state->running_job, b.path.string(),
                                     ai::run::RunWork{.structure_tasks = kChapters});
    if (!run || !*run) std::abort();
    ai::run::publish_run_progress(b.state->running_job,
                                  {"structure", (*run)->run_id, 17, kChapters, 1});
    return &b;
  }();
  return *made;
}

double locked_counts(bench::OpenedBench& book) {
  const auto start = Clock::now();
  std::lock_guard held(book.state->book_slot.mutex);
  auto open = session::checked_book(*book.state, book.path.string(), 1);
  if (!open) std::abort();
  auto main = work::main_file_connection(**open);
  if (!main) std::abort();
  auto counts = ai::run::status_counts(**main, true, false);
  if (!counts || counts->pending != kCandidates - kCandidates / 10) std::abort();
  return ms_since(start);
}

double plain_statements(db::Connection& conn, double& sum_ms) {
  const auto start = Clock::now();
  auto a = db::query_int64(conn, "SELECT COUNT(*) FROM ai_candidates WHERE status = 'pending'");
  const auto middle = Clock::now();
  auto b = db::query_int64(conn, "SELECT COALESCE(SUM(cost_fen), 0) FROM ai_jobs");
  if (!a || !b) std::abort();
  sum_ms += ms_since(middle);
  return ms_since(start);
}

void BM_AiStatusDuringRun(benchmark::State& st) {
  auto& book = running_book();
  double floor = 0, lock = 0, miss_lock = 0, booked_lock = 0, saved_lock = 0, other_lock = 0,
         sum = 0;
  std::int64_t n = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(book.call("ai_status", nlohmann::json::object()));
    st.PauseTiming();
    floor += plain_statements(book.conn(), sum);
    lock += locked_counts(book);
    if (!ai::run::insert_job_row(
            book.conn(),
            "INSERT INTO ai_jobs (chapter_from, chapter_to, status, result_json, cost_fen) "
            "VALUES (1, 1, 'done', '{}', 0)",
            [](db::Statement&) {}, 0))
      std::abort();
    booked_lock += locked_counts(book);
    if (!db::execute(book.conn(),
                     "UPDATE chapters SET content = content || '' WHERE id = "
                     "(SELECT MIN(id) FROM chapters)"))
      std::abort();
    saved_lock += locked_counts(book);
    if (!db::execute(book.conn(),
                     "INSERT INTO meta (key, value) VALUES ('bench_poll', ?1) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                     std::to_string(n)))
      std::abort();
    other_lock += locked_counts(book);
    // Another change, which also keeps the job table at its size.
    if (!db::execute(book.conn(), "DELETE FROM ai_jobs WHERE id = (SELECT MAX(id) FROM ai_jobs)"))
      std::abort();
    miss_lock += locked_counts(book);
    ++n;
    st.ResumeTiming();
  }
  st.counters["floor_ms"] = floor / static_cast<double>(n);
  st.counters["lock_ms"] = lock / static_cast<double>(n);
  st.counters["miss_lock_ms"] = miss_lock / static_cast<double>(n);
  st.counters["booked_lock_ms"] = booked_lock / static_cast<double>(n);
  st.counters["saved_lock_ms"] = saved_lock / static_cast<double>(n);
  st.counters["other_lock_ms"] = other_lock / static_cast<double>(n);
  st.counters["sum_ms"] = sum / static_cast<double>(n);
  st.counters["limit_ms"] = 5;
  st.counters["lock_limit_ms"] = 1;
}
BENCHMARK(BM_AiStatusDuringRun)->Unit(benchmark::kMillisecond)->UseRealTime();

[[maybe_unused]] const int kStatusRatio =
    bench::add_ceiling("BM_AiStatusDuringRun/real_time", "BM_AiStatusDuringRun/real_time floor", 0);

}  // namespace
