// The reads of the home page, the appearance page and the editor's term
// completion on a long serial: the home summary on 5,000 chapters (target
// under 20 ms) in each view, the appearance table of 300 people in one pass
// (target under 50 ms), plain and detailed, and the term completion index,
// whole and for one chapter. Each is shown beside the bare read of the rows
// it needs; the ratios are shown, not held, and the targets are the counter
// "target_ms".
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/bench_books.h"
#include "bench/ceilings.h"

namespace {

using namespace quillstead;

constexpr int kCards = 300;

bench::OpenedBench& home_book() { return bench::opened_bench({5000, kCards, 1000, 0}); }
bench::OpenedBench& table_book(const benchmark::State& st) {
  return bench::opened_bench({static_cast<int>(st.range(0)), kCards, 1000, 0});
}

// The floor: every live chapter's id, title, count and stamp of the draft
// read into strings, and the last one's text.
void BM_HomeCatalogueRows(benchmark::State& st) {
  auto& conn = home_book().conn();
  for (auto _ : st) {
    std::size_t bytes = 0;
    std::int64_t last = 0;
    auto walked = db::for_each_row(
        conn,
        "SELECT id, title, word_count, updated_at FROM chapters WHERE draft_id = 1 AND "
        "deleted_at IS NULL",
        [&](const db::Statement& r) {
          bytes += r.text(1).size() + r.text(3).size() + static_cast<std::size_t>(r.int64(2));
          last = r.int64(0);
        });
    if (!walked) std::abort();
    auto text = db::query_text(conn, "SELECT content FROM chapters WHERE id = ?1", last);
    if (!text || !*text) std::abort();
    benchmark::DoNotOptimize(bytes + (*text)->size());
  }
}
BENCHMARK(BM_HomeCatalogueRows)->Unit(benchmark::kMillisecond);

void BM_HomeSummary(benchmark::State& st, const char* view) {
  auto& b = home_book();
  for (auto _ : st) {
    auto a = b.call("home_summary", {{"view", view}, {"includeForeshadow", true}});
    if (a["written"] != 5000) std::abort();
    benchmark::DoNotOptimize(a);
  }
  st.counters["target_ms"] = 20;
}
BENCHMARK_CAPTURE(BM_HomeSummary, auto, "auto") -> Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HomeSummary, last, "last")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HomeSummary, cast, "cast")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HomeSummary, wall, "wall")->Unit(benchmark::kMillisecond);

// The floor of the table: every stored mention's card and chapter read,
// with no question of what is live, which draft, or how to group them.
void BM_BareMentionScan(benchmark::State& st) {
  auto& conn = table_book(st).conn();
  for (auto _ : st) {
    std::int64_t total = 0;
    auto walked =
        db::for_each_row(conn, "SELECT entity_id, chapter_id FROM mentions",
                         [&](const db::Statement& r) { total += r.int64(0) + r.int64(1); });
    if (!walked) std::abort();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_BareMentionScan)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_OverviewTable(benchmark::State& st, bool detailed) {
  auto& b = table_book(st);
  nlohmann::json args = nlohmann::json::object();
  if (detailed) args["detailed"] = true;
  for (auto _ : st) {
    auto t = b.answer("overview", args);
    if (!t.is_text() || t.text().text().size() < 1000) std::abort();
    benchmark::DoNotOptimize(t);
  }
  st.counters["target_ms"] = 50;
}
BENCHMARK_CAPTURE(BM_OverviewTable, plain, false)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OverviewTable, detailed, true)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond);

// The floor of the term index: the text of every chapter of the draft read
// with its mention spans, nothing cut or counted.
void BM_BareTextsAndSpans(benchmark::State& st) {
  auto& conn = table_book(st).conn();
  for (auto _ : st) {
    std::size_t total = 0;
    auto texts = db::for_each_row(
        conn, "SELECT content FROM chapters WHERE draft_id = 1 AND deleted_at IS NULL",
        [&](const db::Statement& r) { total += r.text_view(0).size(); });
    auto spans =
        db::for_each_row(conn, "SELECT chapter_id, start_offset, end_offset FROM mentions",
                         [&](const db::Statement& r) {
                           total += static_cast<std::size_t>(r.int64(0) + r.int64(1) + r.int64(2));
                         });
    if (!texts || !spans) std::abort();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_BareTextsAndSpans)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// The whole index, as the editor loads it once per book and draft.
void BM_TermCompletionIndex(benchmark::State& st) {
  auto& b = table_book(st);
  for (auto _ : st) {
    auto index = b.answer("term_completion_index", nlohmann::json::object());
    if (!index.is_text() || index.text().text().size() < static_cast<std::size_t>(st.range(0)))
      std::abort();
    benchmark::DoNotOptimize(index);
  }
}
BENCHMARK(BM_TermCompletionIndex)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// One chapter's counts, asked again after each save.
void BM_TermCompletionChapter(benchmark::State& st) {
  auto& b = table_book(st);
  for (auto _ : st)
    benchmark::DoNotOptimize(b.answer("term_completion_index", {{"chapterId", b.middle_chapter}}));
}
BENCHMARK(BM_TermCompletionChapter)->Arg(5000)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kCeilings[] = {
    bench::add_ceiling("BM_TermCompletionIndex/1000", "BM_BareTextsAndSpans/1000", 0),
    bench::add_ceiling("BM_TermCompletionIndex/5000", "BM_BareTextsAndSpans/5000", 0),
    bench::add_ceiling("BM_HomeSummary/auto", "BM_HomeCatalogueRows", 0),
    bench::add_ceiling("BM_HomeSummary/last", "BM_HomeCatalogueRows", 0),
    bench::add_ceiling("BM_HomeSummary/cast", "BM_HomeCatalogueRows", 0),
    bench::add_ceiling("BM_HomeSummary/wall", "BM_HomeCatalogueRows", 0),
    bench::add_ceiling("BM_OverviewTable/plain/1000", "BM_BareMentionScan/1000", 0),
    bench::add_ceiling("BM_OverviewTable/plain/5000", "BM_BareMentionScan/5000", 0),
    bench::add_ceiling("BM_OverviewTable/detailed/1000", "BM_BareMentionScan/1000", 0),
    bench::add_ceiling("BM_OverviewTable/detailed/5000", "BM_BareMentionScan/5000", 0),
};

}  // namespace
