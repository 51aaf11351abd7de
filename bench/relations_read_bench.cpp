// The relations page's read through the command: 150 person cards, 1,000
// scanned chapters and 3,000 (then 6,000) pieces of relation evidence, with
// the pair tokens and evidence ids handed out and the answer written. Held
// to twice the bare relation state of the same book in the same run, and to
// 2.2 times when the evidence doubles.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "bench/relation_books.h"
#include "relations/state.h"
#include "relations/storage/scan_chapters.h"

namespace {

using namespace quillstead;

constexpr int kPeople = 150;
constexpr int kChapters = 1000;

struct ReadBench {
  std::filesystem::path dir;
  std::unique_ptr<bench::OpenedBench> opened;
  ~ReadBench() {
    opened.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

ReadBench& bench_of(int evidence) {
  static std::map<int, std::unique_ptr<ReadBench>> made;
  auto& slot = made[evidence];
  if (slot) return *slot;
  slot = std::make_unique<ReadBench>();
  slot->dir = std::filesystem::temp_directory_path() /
              ("qs-relations-read-" + std::to_string(evidence) + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(slot->dir);
  const auto path = slot->dir / "关系.dirad";
  bench::make_relation_book(path, kPeople, kChapters, evidence);
  slot->opened = std::make_unique<bench::OpenedBench>(bench::BookShape{kChapters, kPeople}, path);
  return *slot;
}

void BM_RelationsRead(benchmark::State& st) {
  auto& b = bench_of(static_cast<int>(st.range(0)));
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto answer = b.opened->answer("relations_read", nlohmann::json::object());
    bytes = answer.is_text() ? answer.text().text().size() : 0;
    benchmark::DoNotOptimize(answer);
  }
  st.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RelationsRead)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond);

// The floor: the relation state alone, on the same open book.
void BM_RelationsReadState(benchmark::State& st) {
  auto& b = bench_of(static_cast<int>(st.range(0)));
  auto& conn = b.opened->conn();
  for (auto _ : st) {
    auto tx = db::Transaction::begin_deferred(conn, db::Deferred::ReadOnly);
    if (!tx) std::abort();
    auto chapters = relations::load_scan_chapters(conn, 1);
    if (!chapters) std::abort();
    auto state =
        relations::relation_state_as_of(conn, std::move(*chapters), std::nullopt, false, 1);
    if (!state) std::abort();
    tx->rollback();
    benchmark::DoNotOptimize(state);
  }
}
BENCHMARK(BM_RelationsReadState)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kOverState =
    bench::add_ceiling("BM_RelationsRead/3000", "BM_RelationsReadState/3000", 2.0);
[[maybe_unused]] const int kDoubled =
    bench::add_ceiling("BM_RelationsRead/6000", "BM_RelationsRead/3000", 2.2);

}  // namespace
