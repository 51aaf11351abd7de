// A relation scan batch against a service that answers at once: 150, then
// 300 chapters of a book with a few people and some evidence per chapter.
// The driver's own time is held to 2.2 times when the chapters double; the
// book lock each chapter takes (known relations, then the store) is shown
// against a bare read of that chapter's evidence rows and held to 3 times,
// with the first and the last chapter's figures side by side (the known
// relations alone in known_first_ms, known_mid_ms at the middle chapter and
// known_last_ms). A second floor is one write transaction of the book with
// a row changed (write_floor_ms), which the store cannot go under; the bare
// empty one is empty_write_ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "db/sqlite.h"
#include "llm/tools.h"
#include "relation_scan/driver.h"
#include "relations/observations.h"
#include "relations/storage/scan_chapters.h"
#include "relations/storage/scan_plan.h"
#include "text/utf8.h"
#include "work/book_state.h"
#include "work/connection.h"
#include "work/new_book.h"
#include "work/opening.h"

namespace {

using namespace quillstead;
namespace fs = std::filesystem;

void must(db::Result<void> r) {
  if (!r) std::abort();
}

// Answers every request at once with no observation.
class InstantProvider final : public ai::llm::LlmProvider {
 public:
  std::string_view name() const override { return "DeepSeek"; }
  ai::llm::PriceTriple prices() const override { return {200, 2000, 8000}; }
  ai::llm::LlmResult<std::monostate> check_account(const ai::llm::CallContext&) const override {
    return std::monostate{};
  }
  ai::llm::LlmResult<ai::llm::ChatAnswer> chat_stream(
      ai::llm::ChatRequest r, ai::llm::DeltaCallback,
      const ai::llm::CallContext& c) const override {
    return chat(std::move(r), c);
  }
  ai::llm::LlmResult<ai::llm::ChatAnswer> chat_with_retry(
      ai::llm::ChatRequest r, const ai::llm::CallContext& c) const override {
    return chat(std::move(r), c);
  }
  ai::llm::LlmResult<ai::llm::ToolRoundAnswer> tool_round(
      ai::llm::ToolRound, const ai::llm::CallContext&) const override {
    return std::unexpected(ai::llm::LlmError::refused());
  }
  ai::llm::LlmResult<ai::llm::ChatAnswer> chat(ai::llm::ChatRequest,
                                               const ai::llm::CallContext&) const override {
    return ai::llm::ChatAnswer{R"({"observations":[]})", {0, 100, 10}, false};
  }
};

// A template book per size, copied afresh for every batch.
fs::path template_book(int chapters) {
  static std::map<int, fs::path> made;
  auto& path = made[chapters];
  if (!path.empty()) return path;
  const fs::path dir = fs::temp_directory_path() / ("qs-relation-scan-" + std::to_string(chapters) +
                                                    "-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  path = dir / "关系.dirad";
  auto book = work::create_new_book_file(
      path, "关系", [](db::Connection& c) { return work::seed_first_draft(c, false); });
  if (!book) std::abort();
  auto& conn = book->conn;
  must(conn.exec("BEGIN IMMEDIATE"));
  must(conn.exec("DELETE FROM chapters"));
  const char* names[] = {"林照", "苏白", "周渡", "沈青", "陆离", "白芷"};
  for (int p = 0; p < 6; ++p)
    must(db::execute(conn, "INSERT INTO entities(id, type, name) VALUES (?1, 'person', ?2)",
                     std::int64_t{p + 1}, std::string(names[p])));
  for (int c = 0; c < chapters; ++c) {
    std::string text;
    for (int s = 0; s < 12; ++s)
      text += std::string(names[(c + s) % 6]) + "在第" + std::to_string(c + 1) + "回遇见" +
              names[(c + s + 1) % 6] + "，两人说了几句话。\n";
    must(db::execute(conn,
                     "INSERT INTO chapters(draft_id, title, sort, content) VALUES (1, ?1, ?2, ?3)",
                     "第" + std::to_string(c + 1) + "章", std::int64_t{c}, text));
    const std::int64_t id = conn.last_insert_rowid();
    const std::string hash = relations::chapter_source_hash(text);
    // Evidence of an earlier scan that the author kept.
    for (int e = 0; e < 3; ++e) {
      const std::string quote = std::string(names[(c + e) % 6]) + "在第" + std::to_string(c + 1);
      const auto at = text.find(quote);
      must(db::execute(
          conn,
          "INSERT INTO relation_observations(chapter_id, source_hash, start_offset, quote, "
          "payload, decision) VALUES (?1, ?2, ?3, ?4, ?5, "
          "'{\"ignored\":true,\"correction\":null}')",
          id, hash,
          static_cast<std::int64_t>(text::utf16_length(std::string_view(text).substr(0, at))),
          quote,
          std::string("{\"change\":{\"from\":{\"name\":\"") + names[(c + e) % 6] +
              "\",\"entityId\":" + std::to_string((c + e) % 6 + 1) + "},\"to\":{\"name\":\"" +
              names[(c + e + 1) % 6] + "\",\"entityId\":" + std::to_string((c + e + 1) % 6 + 1) +
              "},\"label\":\"旧识\",\"kind\":\"interaction\",\"direction\":\"mutual\"},"
              "\"relation_key\":null,\"overview\":\"state\",\"uncertain_reason\":null}"));
    }
  }
  must(conn.exec("COMMIT"));
  return path;
}

struct Batch {
  fs::path dir;
  ai::relations::BookSlot slot;
  ai::relations::RelationScanJob job;
  std::vector<std::chrono::steady_clock::duration> steps;
  ~Batch() {
    slot.value.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

std::unique_ptr<Batch> new_batch(int chapters) {
  auto b = std::make_unique<Batch>();
  b->dir = fs::temp_directory_path() / ("qs-relation-scan-run-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(b->dir, ec);
  fs::create_directories(b->dir);
  const fs::path path = b->dir / "关系.dirad";
  fs::copy_file(template_book(chapters), path);
  auto conn = work::open_work_connection(path);
  if (!conn) std::abort();
  auto plan = relations::plan_relation_scan(*conn, std::nullopt, false, {});
  if (!plan || plan->targets.size() != static_cast<std::size_t>(chapters)) std::abort();
  b->slot.value = work::load_opened_book_state(path, std::move(*conn));
  std::vector<work::RemainingChapter> remaining;
  for (const auto& c : plan->targets) remaining.push_back({c.title, std::nullopt, c.chapter_id});
  auto run = std::make_shared<work::RelationScanRun>(ai::llm::PriceTriple{}, remaining);
  b->slot.value->relation_scan.running = run;
  auto& job = b->job;
  job.client = std::make_shared<InstantProvider>();
  job.chapters = plan->targets;
  job.roster = ai::relations::scan_roster_of(plan->characters);
  job.run = run;
  job.book_slot = &b->slot;
  job.book_path = path.string();
  job.token = b->slot.value->token;
  job.on_book_step = [p = b.get()](auto d) { p->steps.push_back(d); };
  return b;
}

double ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void BM_RelationScanRun(benchmark::State& st) {
  const int chapters = static_cast<int>(st.range(0));
  for (auto _ : st) {
    st.PauseTiming();
    auto batch = new_batch(chapters);
    st.ResumeTiming();
    auto end = ai::relations::run_relation_scan(batch->job);
    if (!end || *end != ai::relations::ScanOutcome::Completed) std::abort();
    st.PauseTiming();
    batch.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_RelationScanRun)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(3);

// The longest book lock a chapter took (two steps: known relations and the
// store), against one bare read of a chapter's evidence rows.
// The second argument 0 runs the book without waiting for the disk at each
// commit, to show the lock's own work apart from the fsync.
void BM_RelationScanLock(benchmark::State& st) {
  const int chapters = static_cast<int>(st.range(0));
  const bool synced = st.range(1) != 0;
  double first = 0, last = 0, floor = 0, known_first = 0, known_mid = 0, known_last = 0,
         empty_write = 0, write_floor = 0;
  for (auto _ : st) {
    auto batch = new_batch(chapters);
    if (!synced) must(batch->slot.value->conn.exec("PRAGMA synchronous = OFF"));
    auto end = ai::relations::run_relation_scan(batch->job);
    if (!end) std::abort();
    const auto& s = batch->steps;
    std::vector<double> per_chapter;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) per_chapter.push_back(ms(s[i] + s[i + 1]));
    first = per_chapter.front();
    last = per_chapter.back();
    known_first = ms(s.front());
    known_last = ms(s[s.size() - 2]);
    known_mid = ms(s[2 * (per_chapter.size() / 2)]);
    const double most = *std::max_element(per_chapter.begin(), per_chapter.end());
    // The floor: the rows of the last chapter, read bare.
    auto& conn = batch->slot.value->conn;
    const auto from = std::chrono::steady_clock::now();
    constexpr int kReads = 20;
    for (int r = 0; r < kReads; ++r) {
      auto rows = relations::load_relation_observations(conn, relations::ObservationKey::Chapter,
                                                        {batch->job.chapters.back().chapter_id});
      if (!rows) std::abort();
      benchmark::DoNotOptimize(rows);
    }
    floor = ms(std::chrono::steady_clock::now() - from) / kReads;
    // The second floor: what one write transaction costs in this journal
    // mode, bare and with one row changed, as the store's commit pays it.
    const auto write_time = [&](const std::string& body) {
      const auto at = std::chrono::steady_clock::now();
      for (int r = 0; r < kReads; ++r) {
        must(conn.exec("BEGIN IMMEDIATE"));
        if (!body.empty()) must(conn.exec(body));
        must(conn.exec("COMMIT"));
      }
      return ms(std::chrono::steady_clock::now() - at) / kReads;
    };
    empty_write = write_time("");
    write_floor = write_time("UPDATE chapters SET sort = sort WHERE id = " +
                             std::to_string(batch->job.chapters.back().chapter_id));
    st.SetIterationTime(most / 1e3);
  }
  st.counters["first_ms"] = first;
  st.counters["last_ms"] = last;
  st.counters["floor_ms"] = floor;
  st.counters["known_first_ms"] = known_first;
  st.counters["known_mid_ms"] = known_mid;
  st.counters["known_last_ms"] = known_last;
  st.counters["empty_write_ms"] = empty_write;
  st.counters["write_floor_ms"] = write_floor;
}
BENCHMARK(BM_RelationScanLock)
    ->Args({300, 1})
    ->Args({300, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

[[maybe_unused]] const int kScaled = bench::add_ceiling("BM_RelationScanRun/300/iterations:3",
                                                        "BM_RelationScanRun/150/iterations:3", 2.2);
[[maybe_unused]] const int kLock =
    bench::add_ceiling("BM_RelationScanLock/300/1/iterations:1/manual_time",
                       "BM_RelationScanLock/300/1/iterations:1/manual_time floor", 3.0);
[[maybe_unused]] const int kLockUnsynced =
    bench::add_ceiling("BM_RelationScanLock/300/0/iterations:1/manual_time",
                       "BM_RelationScanLock/300/0/iterations:1/manual_time floor", 3.0);
// Against one write transaction with a row changed: shown, since the lock
// holds a read and a store.
[[maybe_unused]] const int kLockWrite =
    bench::add_ceiling("BM_RelationScanLock/300/1/iterations:1/manual_time",
                       "BM_RelationScanLock/300/1/iterations:1/manual_time write floor", 0);
[[maybe_unused]] const int kLockWriteUnsynced =
    bench::add_ceiling("BM_RelationScanLock/300/0/iterations:1/manual_time",
                       "BM_RelationScanLock/300/0/iterations:1/manual_time write floor", 0);

}  // namespace

namespace {

// The status the page asks for after every progress event: on an idle book,
// and while a batch runs with 300 chapters still to go, then with one.
void BM_RelationScanStatus(benchmark::State& st) {
  auto& book = bench::own_opened_bench({1000, 0}, "relation_scan_status");
  const auto left = static_cast<std::size_t>(st.range(0));
  {
    std::lock_guard held(book.state->book_slot.mutex);
    auto& slot = book.state->book_slot.value->relation_scan;
    slot = work::RelationScanSlot{};
    if (left > 0) {
      std::vector<work::RemainingChapter> remaining;
      for (std::size_t i = 0; i < left; ++i)
        remaining.push_back(
            {"第" + std::to_string(i + 1) + "章", std::nullopt, static_cast<std::int64_t>(i + 1)});
      slot.running = std::make_shared<work::RelationScanRun>(ai::llm::PriceTriple{1, 2, 3},
                                                             std::move(remaining));
      slot.status.state = work::ScanRunState::Running;
      slot.status.total = 300;
    }
  }
  // The answer's text as the page receives it, not read back into a value.
  for (auto _ : st)
    benchmark::DoNotOptimize(book.answer("relations_scan_status", nlohmann::json::object()));
}
BENCHMARK(BM_RelationScanStatus)->Arg(0)->Arg(300)->Arg(1)->Unit(benchmark::kMicrosecond);

[[maybe_unused]] const int kStatusEarly =
    bench::add_ceiling("BM_RelationScanStatus/300", "BM_RelationScanStatus/0", 2.0);
[[maybe_unused]] const int kStatusLate =
    bench::add_ceiling("BM_RelationScanStatus/1", "BM_RelationScanStatus/0", 2.0);

}  // namespace
