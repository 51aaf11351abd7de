// The relation state of a whole book as the relations page asks for it: 100
// person cards, 1,000 scanned chapters and 3,000 (then 6,000) pieces of
// relation evidence between random pairs, a third of them offered for
// adoption so that each is checked against the cards, with a relation link
// for every tenth pair and some keyframes still waiting. Held to 2.2 times
// when the evidence doubles, and shown beside the bare read of the evidence.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ceilings.h"
#include "bench/relation_books.h"
#include "db/sqlite.h"
#include "relations/state.h"
#include "relations/storage/scan_chapters.h"

namespace {

using namespace quillstead;

constexpr int kPeople = 100;
constexpr int kChapters = 1000;

struct StateBench {
  std::filesystem::path dir;
  db::Connection conn;
  std::vector<relations::ScanChapter> chapters;
  ~StateBench() {
    conn = {};
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void must(db::Result<void> r) {
  if (!r) std::abort();
}

std::unique_ptr<StateBench> make_bench(int evidence) {
  auto b = std::make_unique<StateBench>();
  b->dir = std::filesystem::temp_directory_path() /
           ("qs-relation-state-" + std::to_string(evidence) + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(b->dir);
  b->conn = bench::make_relation_book(b->dir / "关系.dirad", kPeople, kChapters, evidence);
  auto loaded = relations::load_scan_chapters(b->conn, 1);
  if (!loaded || loaded->size() != kChapters) std::abort();
  b->chapters = std::move(*loaded);
  return b;
}

StateBench& bench_of(int evidence) {
  static std::map<int, std::unique_ptr<StateBench>> made;
  auto& slot = made[evidence];
  if (!slot) slot = make_bench(evidence);
  return *slot;
}

// The floor: every evidence row with its chapter's text, nothing decided.
void BM_RelationEvidenceRead(benchmark::State& st) {
  auto& b = bench_of(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    std::size_t bytes = 0;
    must(db::for_each_row(
        b.conn,
        "SELECT o.id, o.chapter_id, o.source_hash, o.start_offset, o.quote, o.payload, "
        "o.decision, o.observed, length(c.content) FROM relation_observations o "
        "JOIN live_chapters c ON c.id = o.chapter_id ORDER BY o.start_offset, o.id",
        [&](const db::Statement& r) { bytes += r.text_view(5).size() + r.text_view(4).size(); }));
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_RelationEvidenceRead)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond);

void BM_RelationStateAsOf(benchmark::State& st) {
  auto& b = bench_of(static_cast<int>(st.range(0)));
  std::size_t pairs = 0, pending = 0;
  for (auto _ : st) {
    // As a command reads it: in one read transaction.
    auto tx = db::Transaction::begin_deferred(b.conn, db::Deferred::ReadOnly);
    if (!tx) std::abort();
    auto state = relations::relation_state_as_of(b.conn, b.chapters, std::nullopt, true, 1);
    if (!state) std::abort();
    tx->rollback();
    pairs = state->pairs.size();
    pending = state->pending.size();
    benchmark::DoNotOptimize(state);
  }
  st.counters["pairs"] = static_cast<double>(pairs);
  st.counters["pending"] = static_cast<double>(pending);
}
BENCHMARK(BM_RelationStateAsOf)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kDoubledCeiling =
    bench::add_ceiling("BM_RelationStateAsOf/6000", "BM_RelationStateAsOf/3000", 2.2);
[[maybe_unused]] const int kFloorShown =
    bench::add_ceiling("BM_RelationStateAsOf/3000", "BM_RelationEvidenceRead/3000", 0);

}  // namespace
