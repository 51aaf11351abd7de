// Moving a 200-card subtree among 5,000 cards through move_entities (the
// drop of its root below another card, and the removal of the whole subtree
// from the hierarchy, which writes every one of its cards), against one
// committed UPDATE of a card, which pays the same file sync. The undo that
// puts the book back between runs is not timed.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/bench_books.h"
#include "bench/ceilings.h"

namespace {

using namespace quillstead;

constexpr int kCards = 5000;
constexpr int kSubtree = 200;

// Its own shape, so the tree built here is no other benchmark's book.
bench::OpenedBench& book() {
  static bench::OpenedBench& b = [] -> bench::OpenedBench& {
    auto& opened = bench::opened_bench({20, kCards});
    // Cards 1..200 form a tree four wide under card 1.
    auto built = opened.conn().exec(
        "UPDATE entities SET parent_id = (id - 2) / 4 + 1 WHERE id BETWEEN 2 AND " +
        std::to_string(kSubtree));
    if (!built) std::abort();
    return opened;
  }();
  return b;
}

// The floor: one card row written and committed, nothing else.
void BM_BareUpdateOfACard(benchmark::State& st) {
  auto& conn = book().conn();
  bool flip = false;
  for (auto _ : st) {
    flip = !flip;
    if (!db::execute(conn, "UPDATE entities SET notes = ?1 WHERE id = ?2",
                     std::string_view(flip ? "甲" : "乙"), kCards)) {
      st.SkipWithError("update failed");
      return;
    }
  }
}
BENCHMARK(BM_BareUpdateOfACard)->Unit(benchmark::kMillisecond)->UseRealTime();

void move_and_undo(benchmark::State& st, const nlohmann::json& placement, std::size_t moved) {
  auto& b = book();
  const nlohmann::json args = {
      {"sources", nlohmann::json::array({{{"id", 1}, {"type", "person"}}})},
      {"destination", {{"kind", "hierarchy"}, {"placement", placement}, {"solo", false}}}};
  for (auto _ : st) {
    auto answer = b.call("move_entities", args);
    if (answer["movedIds"].size() != moved) std::abort();
    st.PauseTiming();
    b.call("undo_entity_move", {{"undo", answer["undo"]}});
    st.ResumeTiming();
  }
}

void BM_DropSubtreeBelowACard(benchmark::State& st) {
  move_and_undo(st, {{"kind", "below"}, {"targetId", kCards}}, 1);
}
BENCHMARK(BM_DropSubtreeBelowACard)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RemoveSubtreeFromTheHierarchy(benchmark::State& st) {
  move_and_undo(st, {{"kind", "remove"}}, kSubtree - 1);
}
BENCHMARK(BM_RemoveSubtreeFromTheHierarchy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Under 30 ms each is the aim; measured 3.2 ms for the drop and 5.5 ms for
// the removal against 1.4 ms for the floor, which is mostly the file sync all
// three pay (the read of all 5,000 cards is about 1 ms, the 200 rows the
// removal writes about 2 ms).
[[maybe_unused]] const int kCeilings[] = {
    bench::add_ceiling("BM_DropSubtreeBelowACard/real_time", "BM_BareUpdateOfACard/real_time", 4),
    bench::add_ceiling("BM_RemoveSubtreeFromTheHierarchy/real_time",
                       "BM_BareUpdateOfACard/real_time", 6),
};

}  // namespace
