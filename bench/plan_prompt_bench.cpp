// The user text of a plan request whose object names 20 of the 500 cards of
// a book, beside a bare read of those 20 cards.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "commands/story_weave_plan/plan_context.h"
#include "db/sqlite.h"
#include "lore/card_reader.h"

namespace {

using namespace quillstead;

// The names are drawn from a list of this same length, so it has to match the book's card count.
constexpr int kCards = 500;
constexpr int kNamed = 20;

// Being noreturn, it lets callers use a result straight after the check that calls it.
[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "plan prompt bench: %s\n", why.c_str());
  std::abort();
}

bench::OpenedBench& book() { return bench::opened_bench({10, kCards, 1000, 0}); }

// Every 25th card, so that the names spread over the whole list.
std::vector<std::string> named_cards() {
  const auto names = bench::card_names(kCards);
  std::vector<std::string> out;
  // The step is 500 / 20 = 25, giving indexes 0, 25 and so on up to 475, inside the list.
  for (int i = 0; i < kNamed; ++i) out.push_back(names[i * (kCards / kNamed)]);
  return out;
}

commands::story_weave_plan::PlanRequest request() {
  commands::story_weave_plan::PlanRequest r;
  for (const auto& name : named_cards()) r.object += name + "在渡口。";
  r.chain = {{"夜渡", "借船", {}}, {"遇伏", "", {}}, {"突围", "", {}}};
  r.focus = 0;
  r.nearby = "前夜";
  return r;
}

void BM_PlanPromptForTwentyCards(benchmark::State& st) {
  auto& b = book();
  // Built outside the loop, so only the making of the prompt is timed.
  const auto r = request();
  for (auto _ : st) {
    auto text = commands::story_weave_plan::build_plan_context(r, b.conn(), {});
    if (!text) give_up(text.error().text());
    benchmark::DoNotOptimize(text);
  }
}

void BM_PlanPromptForTwentyCardsFloor(benchmark::State& st) {
  auto& b = book();
  std::vector<std::int64_t> ids;
  for (const auto& name : named_cards()) {
    // Names are turned into ids before timing starts, which leaves the floor with nothing but the
    // card loads.
    auto id = db::query_int64(b.conn(), "SELECT id FROM entities WHERE name = ?1", name);
    // The outer check catches a failed query, the inner one a name without a row.
    if (!id || !*id) give_up("no card " + name);
    ids.push_back(**id);
  }
  for (auto _ : st)
    for (auto id : ids) {
      // One round loads all 20 cards, to match the one prompt that a round of the other benchmark
      // builds.
      auto card = lore::load_entity_card(b.conn(), id, false);
      if (!card) give_up(card.error().text());
      benchmark::DoNotOptimize(card);
    }
}

BENCHMARK(BM_PlanPromptForTwentyCards)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanPromptForTwentyCardsFloor)->Unit(benchmark::kMicrosecond);

// Filling the array is what registers the ceiling, before main runs. The strings must equal the
// benchmark names; with a floor of 200 us the prompt may take 600 us.
[[maybe_unused]] const int kPlanPromptCeilings[] = {
    bench::add_ceiling("BM_PlanPromptForTwentyCards", "BM_PlanPromptForTwentyCardsFloor", 3),
};

}  // namespace
