// The card list ("list_entities") of a book of 5,000 cards through its
// command, against a bare read of the same rows and aliases.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "lore/catalogue.h"

namespace {

using namespace quillstead;

constexpr int kCards = 5000;

bench::OpenedBench& book() { return bench::opened_bench({200, kCards}); }

// The floor: the rows the list is made of, read into strings, unordered.
void BM_SelectCards(benchmark::State& st) {
  auto& conn = book().conn();
  for (auto _ : st) {
    std::size_t bytes = 0;
    auto walked = db::for_each_row(
        conn, "SELECT id, type, name, source, parent_id FROM entities WHERE deleted_at IS NULL",
        [&](const db::Statement& r) {
          bytes += r.text(1).size() + r.text(2).size() + r.text(3).size();
          benchmark::DoNotOptimize(r.int64(0));
          benchmark::DoNotOptimize(r.optional_int64(4));
        });
    if (!walked) std::abort();
    walked = db::for_each_row(conn, "SELECT entity_id, alias FROM entity_aliases",
                              [&](const db::Statement& r) { bytes += r.text(1).size(); });
    if (!walked) std::abort();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_SelectCards)->Unit(benchmark::kMillisecond);

void BM_EntityCatalogue(benchmark::State& st) {
  auto& conn = book().conn();
  for (auto _ : st) {
    auto cat = lore::load_entity_catalogue(conn);
    if (!cat || cat->size() != kCards) std::abort();
    benchmark::DoNotOptimize(cat);
  }
}
BENCHMARK(BM_EntityCatalogue)->Unit(benchmark::kMillisecond);

// The answer's JSON made and written out, without the command around it.
void BM_EntityCatalogueJson(benchmark::State& st) {
  auto& conn = book().conn();
  for (auto _ : st) {
    auto cat = lore::load_entity_catalogue(conn);
    if (!cat) std::abort();
    benchmark::DoNotOptimize(lore::entity_catalogue_json(*cat).dump().size());
  }
}
BENCHMARK(BM_EntityCatalogueJson)->Unit(benchmark::kMillisecond);

// What the page receives: the answer as the bridge's JSON text.
void BM_ListEntities(benchmark::State& st) {
  auto& b = book();
  std::size_t bytes = 0;
  for (auto _ : st) {
    bytes = b.call("list_entities", nlohmann::json::object()).dump().size();
    benchmark::DoNotOptimize(bytes);
  }
  st.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListEntities)->Unit(benchmark::kMillisecond);

// The list is meant to answer in under 20 ms, about 14 bare reads here; most
// of it is the answer's JSON (450 KB for 5,000 cards), not the read.
[[maybe_unused]] const int kCeilings[] = {
    bench::add_ceiling("BM_EntityCatalogue", "BM_SelectCards", 5),
    bench::add_ceiling("BM_ListEntities", "BM_SelectCards", 14),
};

}  // namespace
