// Renaming a card through a long book. The preview runs over 2,000 chapters
// of 3,000 characters (6 million characters) with 500 person cards named
// every 40 characters, and is held to 3 times its floor from the same run: a
// bare memmem pass over the same texts in memory. The apply renames 1,000
// picked places across 500 chapters through the command (its transaction,
// snapshots, carries and re-index included) and is meant to stay under
// 300 ms; a run above that fails.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "db/sqlite.h"

namespace {

using namespace quillstead;

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "rename bench: %s\n", why.c_str());
  std::abort();
}

bench::OpenedBench& preview_book() { return bench::opened_bench({2000, 500}); }

std::vector<std::string> chapter_texts(db::Connection& conn) {
  std::vector<std::string> texts;
  auto walked = db::for_each_row(conn, "SELECT content FROM chapters ORDER BY id",
                                 [&](const db::Statement& r) { texts.push_back(r.text(0)); });
  if (!walked) give_up("chapters unreadable");
  return texts;
}

void BM_RenamePreview(benchmark::State& st) {
  auto& book = preview_book();
  const std::string name = bench::card_names(500)[0];
  std::uint64_t hits = 0;
  for (auto _ : st) {
    auto answer = book.call("rename_preview", {{"entityId", 1}, {"from", name}, {"to", "新名"}});
    hits = answer.at("total").get<std::uint64_t>();
    benchmark::DoNotOptimize(hits);
  }
  if (hits == 0) give_up("the preview found nothing");
}
BENCHMARK(BM_RenamePreview)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// The floor: the old name searched in every text as it stands in memory.
void BM_MemmemPass(benchmark::State& st) {
  const auto texts = chapter_texts(preview_book().conn());
  const std::string name = bench::card_names(500)[0];
  std::size_t found = 0;
  for (auto _ : st) {
    found = 0;
    for (const auto& t : texts) {
      const char* at = t.data();
      const char* end = t.data() + t.size();
      while (const void* p =
                 ::memmem(at, static_cast<std::size_t>(end - at), name.data(), name.size())) {
        ++found;
        at = static_cast<const char*>(p) + name.size();
      }
    }
    benchmark::DoNotOptimize(found);
  }
  st.counters["hits"] = static_cast<double>(found);
}
BENCHMARK(BM_MemmemPass)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// 500 chapters naming card 1 every 40 characters; two places of each are
// picked, and each run renames them to the other name and the next run back.
void BM_RenameApplyThousandPlaces(benchmark::State& st) {
  auto& book = bench::opened_bench({500, 1});
  const std::string names[] = {bench::card_names(1)[0], "新名"};
  nlohmann::json picks = nlohmann::json::array();
  auto ids = db::for_each_row(book.conn(), "SELECT id FROM chapters ORDER BY id",
                              [&](const db::Statement& r) {
                                // 39 filler characters, then the name: names begin at 39, 80, 121,
                                // …
                                picks.push_back({{"chapterId", r.int64(0)}, {"start", 39}});
                                picks.push_back({{"chapterId", r.int64(0)}, {"start", 80}});
                              });
  if (!ids || picks.size() != 1000) give_up("not 500 chapters");
  static int turn = 0;  // the book keeps the last run's names across runs
  double seconds = 0;
  for (auto _ : st) {
    const auto started = std::chrono::steady_clock::now();
    auto answer = book.call("rename_apply", {{"entityId", 1},
                                             {"from", names[turn % 2]},
                                             {"to", names[(turn + 1) % 2]},
                                             {"picks", picks}});
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (answer["replaced"] != 1000) give_up("not 1,000 places replaced");
    ++turn;
  }
  if (seconds / static_cast<double>(st.iterations()) > 0.3)
    st.SkipWithError("over 300 ms per rename");
}
BENCHMARK(BM_RenameApplyThousandPlaces)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

[[maybe_unused]] const int kCeilings[] = {
    bench::add_ceiling("BM_RenamePreview/min_time:2.000/real_time",
                       "BM_MemmemPass/min_time:2.000/real_time", 3),
};

}  // namespace
