// The reads of the mention index that opening a card makes, on books like a
// long serial: 1,000-character chapters, 300 person cards with two aliases
// each, all named throughout the text. "mention_counts" is held against the
// bare GROUP BY of the index by card, and one card's appearances against the
// bare join of its rows with the chapters they are in.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "overview/entity_appearances.h"
#include "overview/mention_counts.h"

namespace {

using namespace quillstead;

constexpr int kCards = 300;

bench::OpenedBench& book(const benchmark::State& st) {
  return bench::opened_bench({static_cast<int>(st.range(0)), kCards, 1000, 2});
}

// The card of the middle of the list, named in many chapters.
constexpr std::int64_t kCard = kCards / 2;

std::int64_t rows_of(db::Connection& conn) {
  auto n = db::query_int64(conn, "SELECT COUNT(*) FROM mentions");
  if (!n || !*n) std::abort();
  return **n;
}

// The floor: every card's rows counted, with no question of what is live.
void BM_BareGroupByCard(benchmark::State& st) {
  auto& conn = book(st).conn();
  for (auto _ : st) {
    std::int64_t total = 0;
    auto walked =
        db::for_each_row(conn, "SELECT entity_id, count(*) FROM mentions GROUP BY entity_id",
                         [&](const db::Statement& r) { total += r.int64(0) + r.int64(1); });
    if (!walked) std::abort();
    benchmark::DoNotOptimize(total);
  }
  st.counters["rows"] = static_cast<double>(rows_of(conn));
}
BENCHMARK(BM_BareGroupByCard)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CountMentions(benchmark::State& st) {
  auto& conn = book(st).conn();
  for (auto _ : st) {
    auto counts = overview::count_mentions(conn);
    if (!counts || counts->size() != kCards) std::abort();
    benchmark::DoNotOptimize(counts);
  }
}
BENCHMARK(BM_CountMentions)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// What the page receives, through the command.
void BM_MentionCountsCommand(benchmark::State& st) {
  auto& b = book(st);
  for (auto _ : st) benchmark::DoNotOptimize(b.call("mention_counts", nlohmann::json::object()));
}
BENCHMARK(BM_MentionCountsCommand)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor: the card's rows joined with their chapters, the first of each
// chapter with the text and lines it is quoted from, unordered.
void BM_BareJoinOfOneCard(benchmark::State& st) {
  auto& conn = book(st).conn();
  std::int64_t chapters = 0;
  for (auto _ : st) {
    std::size_t bytes = 0;
    chapters = 0;
    auto walked = db::for_each_row(
        conn,
        "SELECT c.id, c.title, c.content, c.script_lines, MIN(m.start_offset), count(*) "
        "FROM mentions m JOIN chapters c ON c.id = m.chapter_id WHERE m.entity_id = ?1 "
        "GROUP BY m.chapter_id",
        [&](const db::Statement& r) {
          bytes += r.text(1).size() + r.text(2).size() + r.optional_text(3).value_or("").size();
          benchmark::DoNotOptimize(r.int64(4) + r.int64(5) + r.int64(0));
          ++chapters;
        },
        kCard);
    if (!walked) std::abort();
    benchmark::DoNotOptimize(bytes);
  }
  st.counters["chapters"] = static_cast<double>(chapters);
}
BENCHMARK(BM_BareJoinOfOneCard)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// What the reading order costs on its own: one pass over the catalogue index
// of the draft, every live chapter's id, volume and sort read out. The
// appearances need it for their ordinals; the bare join above does not.
void BM_DraftReadingOrderPass(benchmark::State& st) {
  auto& conn = book(st).conn();
  for (auto _ : st) {
    std::int64_t total = 0;
    auto walked = db::for_each_row(
        conn, "SELECT id, volume_id, sort FROM chapters WHERE draft_id = 1 AND deleted_at IS NULL",
        [&](const db::Statement& r) {
          total += r.int64(0) + r.optional_int64(1).value_or(0) + r.int64(2);
        });
    if (!walked) std::abort();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_DraftReadingOrderPass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_EntityAppearances(benchmark::State& st) {
  auto& conn = book(st).conn();
  std::size_t chapters = 0;
  for (auto _ : st) {
    auto list = overview::load_entity_appearances(conn, kCard, std::nullopt);
    if (!list || list->empty()) std::abort();
    chapters = list->size();
    benchmark::DoNotOptimize(list);
  }
  st.counters["chapters"] = static_cast<double>(chapters);
}
BENCHMARK(BM_EntityAppearances)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_EntityAppearancesCommand(benchmark::State& st) {
  auto& b = book(st);
  for (auto _ : st)
    benchmark::DoNotOptimize(b.call("entity_appearances", {{"entityId", kCard}}).dump().size());
}
BENCHMARK(BM_EntityAppearancesCommand)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kCeilings[] = {
    bench::add_ceiling("BM_CountMentions/1000", "BM_BareGroupByCard/1000", 3),
    bench::add_ceiling("BM_CountMentions/10000", "BM_BareGroupByCard/10000", 3),
    bench::add_ceiling("BM_MentionCountsCommand/10000", "BM_BareGroupByCard/10000", 0),
    bench::add_ceiling("BM_EntityAppearances/1000", "BM_BareJoinOfOneCard/1000", 3),
    bench::add_ceiling("BM_EntityAppearances/10000", "BM_BareJoinOfOneCard/10000", 3),
    bench::add_ceiling("BM_EntityAppearancesCommand/10000", "BM_BareJoinOfOneCard/10000", 0),
};

}  // namespace
