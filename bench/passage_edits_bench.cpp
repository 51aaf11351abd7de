// The edit steps that locate every registered passage of a chapter: accepting
// the current wording of all passages, and repointing one passage among
// 3,000 clue passages of one chapter of about 90,000 characters, each
// checked for overlap. Held against the floor of reading the same anchor
// rows and the chapter's text once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_books.h"
#include "commands/foreshadow/registry/repoint_commands.h"
#include "text/hash.h"
#include "text/utf8.h"

namespace {

namespace qs = quillstead;
using Clock = std::chrono::steady_clock;

// Text, anchor rows and clue rows are all built from this one count, and its half picks the
// passage that gets repointed.
constexpr int kAnchors = 3000;

struct PassageBook {
  qs::bench::OpenedBench* bench = nullptr;
  std::string text;
  // Counted in UTF-16 units, like the stored offsets, not in the bytes of `text`.
  std::uint64_t middle_start = 0;
  std::string middle_quote;
};

PassageBook& passage_book() {
  // Built on the first call, which `run` makes before its timed loop, then shared by both
  // benchmarks, so a step must leave the registry fit for the other one.
  static PassageBook made = [] {
    PassageBook p;
    p.bench = &qs::bench::own_opened_bench({30, 0}, "passage_edits");
    auto& conn = p.bench->conn();
    const std::int64_t chapter = p.bench->middle_chapter;
    std::vector<std::pair<std::uint64_t, std::string>> quotes;
    for (int i = 0; i < kAnchors; ++i) {
      // The number is closed in by 第 and 处, so no quote lies inside another (第1处 is not part of
      // 第11处) and unique_quote = 1 holds for each row.
      std::string quote = "第" + std::to_string(i) + "处伏笔";
      // Taken before the quote is appended, so the length so far is its start: passage 0 starts at
      // 0, and its 5 units plus 18 of filler put passage 1 at 23.
      quotes.emplace_back(qs::text::utf16_length(p.text), quote);
      p.text += quote + "，他抬头看了看窗外的雨，又低下头去。";
    }
    // The anchors carry the hash of the finished text, so their rows need a second loop.
    const std::string hash = qs::text::source_hash(p.text);
    if (!conn.exec("BEGIN IMMEDIATE") ||
        !qs::db::execute(conn, "UPDATE chapters SET content = ?1 WHERE id = ?2", p.text, chapter))
      std::abort();
    for (int i = 0; i < kAnchors; ++i) {
      const auto& [start, quote] = quotes[static_cast<std::size_t>(i)];
      const auto s = static_cast<std::int64_t>(start);
      // Ids count from 1: quotes[i] becomes anchor i + 1, and its clue takes the same id. The end
      // offset is exclusive, so passage 0 runs from 0 to 5.
      if (!qs::db::execute(conn,
                           "INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, "
                           "chapter_title, quote, start_offset, end_offset, source_hash, "
                           "unique_quote) VALUES (?1, ?2, ?2, '第十五章', ?3, ?4, ?5, ?6, 1)",
                           i + 1, chapter, quote, s,
                           s + static_cast<std::int64_t>(qs::text::utf16_length(quote)), hash) ||
          !qs::db::execute(
              conn, "INSERT INTO foreshadow_registry_clues (id, anchor_id) VALUES (?1, ?1)", i + 1))
        std::abort();
    }
    if (!conn.exec("COMMIT")) std::abort();
    // Index 1500, which is anchor 1501 and starts at unit 37,890.
    p.middle_start = quotes[kAnchors / 2].first;
    p.middle_quote = quotes[kAnchors / 2].second;
    return p;
  }();
  return made;
}

// The floor: the anchor rows and the chapter text, read once and dropped.
double bare_reads(qs::db::Connection& conn, std::int64_t chapter, std::size_t& sink) {
  const auto start = Clock::now();
  // The fixture writes no position rows, so the LEFT JOIN is what keeps the anchors in the result.
  auto rows = conn.cached(
      "SELECT a.id, a.chapter_ref, a.chapter_id, a.chapter_title, a.quote, a.start_offset, "
      "a.end_offset, a.source_hash, a.unique_quote, p.quote, p.start_offset, p.end_offset, "
      "p.source_hash, p.removed_quote FROM foreshadow_registry_anchors a "
      "LEFT JOIN foreshadow_registry_anchor_positions p ON p.anchor_id = a.id");
  if (!rows) std::abort();
  while (rows->step().value_or(false)) sink += rows->text_view(4).size();
  auto text = conn.cached("SELECT content FROM live_chapters WHERE id = ?1");
  if (!text) std::abort();
  text->bind(1, chapter);
  while (text->step().value_or(false)) sink += text->text_view(0).size();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Times each step by hand and follows it with one floor read while the benchmark's clock is
// paused, so both sums cover the same number of rounds on the same connection.
template <class Step>
void run(benchmark::State& st, Step step) {
  auto& book = passage_book();
  double floor = 0;
  double spent = 0;
  std::size_t sink = 0;
  std::int64_t n = 0;
  for (auto _ : st) {
    const auto start = Clock::now();
    step(book);
    spent += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    st.PauseTiming();
    floor += bare_reads(book.bench->conn(), book.bench->middle_chapter, sink);
    ++n;
    st.ResumeTiming();
  }
  benchmark::DoNotOptimize(sink);
  st.counters["floor_ms"] = floor / static_cast<double>(n);
  // The rounds cancel out: 10 steps taking 120 ms in all over floors of 60 ms give a ratio of 2.
  st.counters["ratio"] = spent / floor;
}

void BM_AcceptCurrent3000Passages(benchmark::State& st) {
  run(st, [](PassageBook& book) {
    auto count = qs::commands::accept_current_passages(book.bench->conn(), std::nullopt);
    // The text still reads as registered, so the count must be 0; anything else means the fixture
    // and the registry disagree.
    if (!count || *count != 0) {
      std::fprintf(stderr, "accept failed\n");
      std::abort();
    }
  });
}
BENCHMARK(BM_AcceptCurrent3000Passages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RepointAmong3000Passages(benchmark::State& st) {
  run(st, [](PassageBook& book) {
    // The target is the passage's own place and wording, so every round asks for the same move.
    auto moved = qs::commands::repoint_registry_anchor(
        book.bench->conn(), kAnchors / 2 + 1,
        {book.bench->middle_chapter, book.middle_start, book.middle_quote});
    if (!moved) {
      std::fprintf(stderr, "repoint failed: %s\n", moved.error().debug().c_str());
      std::abort();
    }
  });
}
BENCHMARK(BM_RepointAmong3000Passages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
