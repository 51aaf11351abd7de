// The direction hints of one chapter, as the direction bar asks for them on
// every chapter switch, on a book of 5,000 chapters with 200 cards named
// throughout, a story weave of 500 tellings, 300 clue passages (a third of
// them due) and relation plans between the cards. Held against the floor of
// bare SELECTs of the rows it reads, so the ratio shows what the placement,
// the card search, the schedule and the answer add.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "bench/story_books.h"

namespace {

namespace qs = quillstead;

constexpr int kChapters = 5000;
constexpr int kCards = 200;
constexpr int kTellings = 500;
constexpr int kClues = 300;

void check(bool ok, const char* what = "") {
  if (ok) return;
  std::fprintf(stderr, "direction bench: %s failed\n", what);
  std::abort();
}

qs::bench::OpenedBench& direction_book() {
  static qs::bench::OpenedBench& made = [&]() -> qs::bench::OpenedBench& {
    auto& bench = qs::bench::own_opened_bench({kChapters, kCards, 1500}, "direction");
    qs::bench::add_story_material(bench.conn(), {kChapters, kTellings, kClues});
    return bench;
  }();
  return made;
}

void BM_DirectionRelated5000Chapters(benchmark::State& st) {
  auto& book = direction_book();
  for (auto _ : st) {
    auto answer = book.call("chapter_direction_related", {{"chapterId", book.middle_chapter}});
    if (!answer.contains("boundaries")) std::abort();
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_DirectionRelated5000Chapters)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the rows the command reads, selected and touched once.
void BM_DirectionRelated5000Chapters_floor(benchmark::State& st) {
  auto& book = direction_book();
  auto& conn = book.conn();
  const char* reads[] = {
      "SELECT content, draft_id FROM live_chapters WHERE id = ?1",
      "SELECT id, arc_id FROM live_chapters WHERE draft_id = 1 ORDER BY volume_id, sort, id",
      "SELECT document FROM story_weave",
      "SELECT occurrence_id, done_slots FROM chapter_weave_anchors WHERE chapter_id = ?1",
      "SELECT e.id, e.name, e.type, a.alias FROM entities e LEFT JOIN entity_aliases a "
      "ON a.entity_id = e.id WHERE e.deleted_at IS NULL",
      "SELECT actors, target_ordinal, label, affinity FROM relation_plans WHERE draft_id = 1",
      "SELECT s.clue_id, a.chapter_ref, a.quote, c.due_chapter_id, c.due_ordinal FROM "
      "foreshadow_registry_clue_sources s JOIN foreshadow_registry_clues c ON c.id = s.clue_id "
      "JOIN foreshadow_registry_anchors a ON a.id = s.anchor_id",
      "SELECT r.title, a.chapter_ref FROM foreshadow_registry_reveals r LEFT JOIN "
      "foreshadow_registry_anchors a ON a.id = r.anchor_id",
  };
  for (auto _ : st) {
    std::size_t sink = 0;
    for (const char* sql : reads) {
      auto st2 = conn.prepare(sql);
      check(st2.has_value());
      if (std::string_view(sql).find("?1") != std::string_view::npos)
        st2->bind(1, book.middle_chapter);
      auto walked = qs::db::for_each_row(*st2, [&](const qs::db::Statement& r) {
        sink += r.column_type(0) == SQLITE_TEXT ? r.text_view(0).size() : 1;
      });
      check(walked.has_value());
    }
    benchmark::DoNotOptimize(sink);
  }
}
BENCHMARK(BM_DirectionRelated5000Chapters_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

[[maybe_unused]] const int kDirectionRatio =
    qs::bench::add_ceiling("BM_DirectionRelated5000Chapters/real_time",
                           "BM_DirectionRelated5000Chapters_floor/real_time", 0);

}  // namespace
