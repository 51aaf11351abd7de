// The whole-book registry view on a book of 2,000 chapters whose 100
// registered passages were all cut from their chapters: half of them pasted
// once into a chapter further on, half gone from the book. Each lost passage
// is looked for in every other live chapter, so the view should cost about
// one read of the book's text (the floor) and stay well under half a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "foreshadow/anchors.h"
#include "foreshadow/registry_view.h"
#include "text/utf8.h"

namespace {

using namespace quillstead;

constexpr int kChapters = 2000;
constexpr int kLost = 100;

void must(const db::Result<void>& r) {
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().debug().c_str());
    std::abort();
  }
}

// Passage i is written into chapter 20·i, registered there, then cut; the
// even ones are pasted into the chapter ten places on.
void lose_passages(db::Connection& conn) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) std::abort();
  auto ids = db::query_all(conn, "SELECT id FROM chapters ORDER BY id",
                           [](const db::Statement& r) { return r.int64(0); });
  if (!ids || ids->size() != static_cast<std::size_t>(kChapters)) std::abort();
  for (int i = 0; i < kLost; ++i) {
    const std::int64_t from = (*ids)[static_cast<std::size_t>(i * (kChapters / kLost))];
    const std::string quote = "青铜匙第" + std::to_string(i) + "回藏在井底";
    auto text =
        db::query_value<std::string>(conn, "SELECT content FROM chapters WHERE id = ?1", from);
    if (!text || !*text) std::abort();
    const std::string before = **text;
    const std::string with = before.substr(0, 300) + quote + before.substr(300);
    const auto start = static_cast<std::int64_t>(text::utf16_length(before.substr(0, 300)));
    must(db::execute(
        conn,
        "INSERT INTO foreshadow_registry_anchors (chapter_ref, chapter_id, chapter_title, quote, "
        "start_offset, end_offset, source_hash, unique_quote) "
        "SELECT id, id, title, ?2, ?3, ?4, ?5, 1 FROM chapters WHERE id = ?1",
        from, quote, start, start + static_cast<std::int64_t>(text::utf16_length(quote)),
        foreshadow::anchor_source_hash(with)));
    must(db::execute(conn, "INSERT INTO foreshadow_registry_clues (anchor_id) VALUES (?1)",
                     conn.last_insert_rowid()));
    // The chapter as it was before the passage went in: the passage is cut.
    if (i % 2 == 0) {
      const std::int64_t to = (*ids)[static_cast<std::size_t>(i * (kChapters / kLost) + 10)];
      must(db::execute(conn, "UPDATE chapters SET content = ?2 || content WHERE id = ?1", to,
                       quote));
    }
  }
  must(tx->commit());
}

struct MovedBook {
  bench::OpenedBench& book = bench::own_opened_bench({kChapters, 0}, "moved-passages");
  bool filled = (lose_passages(book.conn()), true);
};

MovedBook& moved_book() {
  static MovedBook b;
  return b;
}

void BM_MovedPassagesView(benchmark::State& st) {
  auto& conn = moved_book().book.conn();
  for (auto _ : st) {
    auto view = foreshadow::load_registry_view(conn, std::nullopt);
    if (!view || view->anchors.size() != static_cast<std::size_t>(kLost)) std::abort();
    std::size_t found = 0;
    for (const auto& a : view->anchors) found += a.found_passage ? 1 : 0;
    if (found != static_cast<std::size_t>(kLost / 2)) std::abort();
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_MovedPassagesView)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every live chapter's text read once.
void BM_MovedPassagesView_floor(benchmark::State& st) {
  auto& conn = moved_book().book.conn();
  for (auto _ : st) {
    std::size_t bytes = 0;
    auto walked = db::for_each_row(conn, "SELECT id, title, content FROM live_chapters",
                                   [&](const db::Statement& r) { bytes += r.text_view(2).size(); });
    if (!walked) std::abort();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_MovedPassagesView_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

[[maybe_unused]] const int kMovedRatio =
    bench::add_ceiling("BM_MovedPassagesView/real_time", "BM_MovedPassagesView_floor/real_time", 0);

}  // namespace
