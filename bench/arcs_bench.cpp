// The arc list ("list_arcs") of a book of 5,000 chapters and 200 arcs
// through its command, against the bare SELECTs of the same rows: the
// volumes, every chapter of the draft with its arc, and the arcs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/bench_books.h"
#include "bench/ceilings.h"

namespace {

using namespace quillstead;

constexpr int kChapters = 5000;
constexpr int kTopArcs = 50;
constexpr int kSubArcsPerTop = 3;  // 200 arcs in all

void must(const db::Result<void>& r) {
  if (!r) std::abort();
}

// 50 top arcs with three sub-arcs each; four chapters in five get an arc,
// runs of chapters to one arc as an author places them, in reading order.
bench::OpenedBench& arc_book() {
  static bench::OpenedBench& book = []() -> bench::OpenedBench& {
    auto& b = bench::opened_bench({kChapters, 0});
    auto& conn = b.conn();
    auto tx = db::Transaction::begin(conn);
    if (!tx) std::abort();
    for (int t = 0; t < kTopArcs; ++t) {
      const std::int64_t top = 1 + t * (kSubArcsPerTop + 1);
      must(db::execute(conn, "INSERT INTO arcs (id, title, color) VALUES (?1, ?2, ?3)", top,
                       "篇" + std::to_string(t), static_cast<std::int64_t>(t % 10)));
      for (int s = 1; s <= kSubArcsPerTop; ++s)
        must(db::execute(conn,
                         "INSERT INTO arcs (id, parent_id, title, color) VALUES (?1, ?2, ?3, -1)",
                         top + s, top, "分" + std::to_string(s)));
    }
    must(db::execute(conn,
                     "UPDATE chapters SET arc_id = 1 + (grp % 200) FROM (\n"
                     "  SELECT id AS cid, row_number() OVER (ORDER BY id) / 20 AS grp\n"
                     "    FROM chapters WHERE draft_id = 1) WHERE id = cid AND cid % 5 <> 0"));
    if (!tx->commit()) std::abort();
    return b;
  }();
  return book;
}

void BM_ListArcs(benchmark::State& st) {
  auto& book = arc_book();
  std::size_t arcs = 0;
  for (auto _ : st) {
    arcs = book.call("list_arcs", nlohmann::json::object()).size();
    benchmark::DoNotOptimize(arcs);
  }
  if (arcs != kTopArcs * (kSubArcsPerTop + 1)) std::abort();
  st.counters["arcs"] = static_cast<double>(arcs);
}
BENCHMARK(BM_ListArcs)->Unit(benchmark::kMillisecond);

// The floor: the same rows read into values and nothing more.
void BM_SelectArcRows(benchmark::State& st) {
  auto& conn = arc_book().conn();
  for (auto _ : st) {
    std::size_t bytes = 0;
    std::int64_t sum = 0;
    auto walk = [&](std::string_view sql) {
      auto rows = conn.prepare(sql);
      if (!rows) std::abort();
      while (rows->step().value_or(false)) {
        for (int i = 0; i < rows->column_count(); ++i) {
          if (rows->column_type(i) == SQLITE_TEXT)
            bytes += rows->text(i).size();
          else
            sum += rows->int64(i);
        }
      }
    };
    walk("SELECT id, title FROM volumes WHERE draft_id = 1 ORDER BY sort, id");
    walk(
        "SELECT id, volume_id, title, arc_id FROM chapters WHERE draft_id = 1 "
        "AND deleted_at IS NULL");
    walk("SELECT id, parent_id, title, color, source FROM arcs");
    benchmark::DoNotOptimize(bytes + static_cast<std::size_t>(sum));
  }
}
BENCHMARK(BM_SelectArcRows)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kArcCeilings[] = {
    bench::add_ceiling("BM_ListArcs", "BM_SelectArcRows", 3),
};

}  // namespace
