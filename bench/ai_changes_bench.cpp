// Merging a recomputed list of detected changes into a book that already
// stores them: N changes (nine in ten matching a stored row, the rest new,
// as many stored rows gone) over 5·N observations, in a rolled-back
// transaction. Doubling both must not come near four times the time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ceilings.h"
#include "results/changes/change_store.h"
#include "work/new_book.h"

namespace {

using namespace quillstead;
using ai::results::DetectedChange;

constexpr int kChapters = 100;
constexpr int kCards = 200;

struct ChangesBench {
  std::filesystem::path path;
  db::Connection conn;
  std::vector<DetectedChange> changes;
  ai::results::OwnerNames names;
  ~ChangesBench() {
    // The connection is closed before its folder is deleted. remove_all gets an error_code, so a
    // failed removal cannot throw out of the destructor.
    conn.close();
    std::error_code ec;
    std::filesystem::remove_all(path.parent_path(), ec);
  }
};

// Card and value together tell the changes apart: 200 cards is a multiple of 100 chapters, so all
// changes of one card share both chapter numbers and differ in the age alone. For i = 450 and
// round 0 that gives card 51, chapters 58 and 51 and the value 12岁. Round 1 gives 1012岁, which no
// change of round 0 reaches at the sizes used here.
DetectedChange change_of(int i, int round) {
  const std::int64_t card = 1 + i % kCards;
  const std::string age = std::to_string(10 + i / kCards + round * 1000) + "岁";
  return DetectedChange{{ai::results::OwnerKind::Card, card},
                        1 + (i + 7) % kChapters,
                        "人物" + std::to_string(card),
                        "person",
                        "年龄",
                        "",
                        "旧的说法",
                        age,
                        "他当时还小",
                        "他如今" + age,
                        1 + i % kChapters};
}

std::unique_ptr<ChangesBench> make_bench(int n) {
  auto b = std::make_unique<ChangesBench>();
  const auto dir = std::filesystem::temp_directory_path() /
                   ("qs-ai-changes-bench-" + std::to_string(::getpid()) + "-" + std::to_string(n));
  std::filesystem::create_directories(dir);
  b->path = dir / "书.dirad";
  auto made = work::create_new_book_file(
      b->path, "长夜", [](db::Connection& c) { return work::seed_first_draft(c, false); });
  if (!made) std::abort();
  b->conn = std::move(made->conn);
  auto& conn = b->conn;
  // All rows of the fixture go into one transaction, so the thousands of inserts below share a
  // single commit.
  if (!conn.exec("BEGIN IMMEDIATE")) std::abort();
  // OR IGNORE lets the fill go on when the seeding has already made a chapter under one of these
  // ids.
  for (int c = 1; c <= kChapters; ++c)
    if (!db::execute(
            conn,
            "INSERT OR IGNORE INTO chapters (id, title, sort, content) VALUES (?1, ?2, ?1, '')", c,
            "第" + std::to_string(c) + "章"))
      std::abort();
  for (int e = 1; e <= kCards; ++e) {
    const std::string name = "人物" + std::to_string(e);
    if (!db::execute(conn, "INSERT INTO entities (id, type, name) VALUES (?1, 'person', ?2)", e,
                     name))
      std::abort();
    b->names[{ai::results::OwnerKind::Card, e}] = {name, name + "别名"};
  }
  for (int o = 0; o < 5 * n; ++o)
    if (!db::execute(conn,
                     "INSERT INTO ai_observations (name, kind, field, value, chapter_id, quote) "
                     "VALUES (?1, 'person', '年龄', ?2, ?3, ?2)",
                     "人物" + std::to_string(1 + o % kCards), std::to_string(o) + "岁",
                     1 + o % kChapters))
      std::abort();
  // The stored state: the first collection of all N changes, some verified.
  std::vector<DetectedChange> first;
  for (int i = 0; i < n; ++i) first.push_back(change_of(i, 0));
  if (!ai::results::store_ai_changes(conn, first, b->names, {}, std::nullopt)) std::abort();
  // The COMMIT in this string ends the transaction opened above. Without it the benchmark could
  // not begin its own on the same connection.
  if (!conn.exec("UPDATE ai_changes SET verdict = 'changed' WHERE id % 3 = 0; COMMIT"))
    std::abort();
  // The recomputation: a tenth of the values moved on.
  for (int i = 0; i < n; ++i) b->changes.push_back(change_of(i, i % 10 == 0 ? 1 : 0));
  return b;
}

// The library may call the benchmark several times for one size while it settles the iteration
// count, so each book is built on the first call and kept until the process ends.
ChangesBench& bench_of(int n) {
  static std::map<int, std::unique_ptr<ChangesBench>> made;
  auto& slot = made[n];
  if (!slot) slot = make_bench(n);
  return *slot;
}

void BM_StoreAiChanges(benchmark::State& st) {
  auto& b = bench_of(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    // The rollback puts the stored rows back, so each iteration merges into the same first
    // collection. Without it the second iteration would find all its changes stored already. Begin
    // and rollback are inside the measured time.
    auto tx = db::Transaction::begin(b.conn);
    if (!tx) std::abort();
    if (!ai::results::store_ai_changes(b.conn, b.changes, b.names, {}, std::nullopt)) std::abort();
    tx->rollback();
  }
}
BENCHMARK(BM_StoreAiChanges)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// Work that grows in step with N gives a ratio near 2 and quadratic work one near 4, so 2.5 leaves
// room for noise and still tells them apart.
[[maybe_unused]] const int kStoreCeiling =
    bench::add_ceiling("BM_StoreAiChanges/2000", "BM_StoreAiChanges/1000", 2.5);

}  // namespace
