// Booking one call's cost into today's row of "materials.db" against a bare
// INSERT into the same table of the same file: the meter's lock, clock, day
// key and upsert may cost at most twice the plain write. Both write outside
// a transaction, as the meter does, on a store opened as the program opens it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/ceilings.h"
#include "llm/metered_client.h"
#include "materials/materials_db.h"

namespace {

using namespace quillstead;
namespace fs = std::filesystem;

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "spend bench: %s\n", why.c_str());
  std::abort();
}

struct Folder {
  fs::path path;
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "qs-spend-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) give_up("no temporary folder");
    path = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void BM_BookSpend(benchmark::State& st) {
  Folder config;
  auto slot = std::make_shared<ai::llm::MaterialsSlot>();
  ai::llm::SpendMeter meter{config.path, slot, {}};
  ai::llm::record_spend(meter, 1);  // opens the store, as the first booking of a process does
  for (auto _ : st) ai::llm::record_spend(meter, 8'040'000);
  if (!slot->unbooked.empty()) give_up("a booking failed");
}

void BM_BareCostInsert(benchmark::State& st) {
  Folder config;
  auto store = materials::open_materials_db(config.path / "现实素材");
  if (!store) give_up(store.error().text());
  std::int64_t day = 0;
  for (auto _ : st) {
    auto stmt = store->conn.cached("INSERT INTO ai_costs(day,cost) VALUES(?1,?2)");
    if (!stmt || !stmt->bind(1, ++day).bind(2, std::int64_t{8'040'000}).run())
      give_up("the insert failed");
  }
}

BENCHMARK(BM_BookSpend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCostInsert)->Unit(benchmark::kMicrosecond);

[[maybe_unused]] const int kCeilings = bench::add_ceiling("BM_BookSpend", "BM_BareCostInsert", 2);

}  // namespace
