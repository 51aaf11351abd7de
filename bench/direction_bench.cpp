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
#include "weave/store.h"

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
    auto& conn = bench.conn();
    check(conn.exec("BEGIN IMMEDIATE").has_value());
    auto doc = qs::weave::default_weave_document(conn);
    check(doc.has_value() && !doc->tracks.empty(), "default weave");
    qs::weave::Part part;
    part.id = "part-1";
    part.title = "一";
    part.chapters = kChapters;
    for (int i = 0; i < kTellings; ++i) {
      qs::weave::Fact fact;
      fact.id = "e" + std::to_string(i);
      fact.title = "事件" + std::to_string(i);
      fact.track = doc->tracks.front().id;
      fact.start = std::int64_t{i} * 1440;  // whole days
      fact.end = fact.start + 1440;
      fact.note = "注";
      fact.beats = {{"b1", "节拍一"}, {"b2", "节拍二"}};
      doc->facts.push_back(fact);
      qs::weave::Occurrence t;
      t.id = "t" + std::to_string(i);
      t.fact_id = fact.id;
      t.from = static_cast<std::uint32_t>(i * (kChapters / kTellings));
      t.span = kChapters / kTellings;
      part.occurrences.push_back(t);
    }
    doc->parts.push_back(part);
    auto saved = qs::weave::save_story_weave(conn, 0, *doc, true);
    if (!saved) std::fprintf(stderr, "%s\n", saved.error().debug().c_str());
    check(saved.has_value() && saved->status == qs::weave::WeaveSaveOutcome::Status::Saved,
          "weave save");
    // Clue passages spread over the book, each on a chapter of its own.
    std::vector<std::int64_t> order;
    check(qs::db::for_each_row(conn, "SELECT id FROM chapters WHERE draft_id = 1 ORDER BY sort, id",
                               [&](const qs::db::Statement& r) { order.push_back(r.int64(0)); })
              .has_value(),
          "chapter order");
    check(order.size() == kChapters, "chapter count");
    for (int i = 1; i <= kClues; ++i) {
      auto r = qs::db::execute(
          conn,
          "INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, chapter_title, "
          "quote, start_offset, end_offset, source_hash, unique_quote) "
          "SELECT ?1, id, id, '章', substr(content, 101, 6), 100, 106, 'h', 0 FROM chapters "
          "WHERE id = ?2",
          std::int64_t{i}, order[static_cast<std::size_t>(i * 16 % kChapters)]);
      if (!r) std::fprintf(stderr, "%s\n", r.error().debug().c_str());
      check(r.has_value(), "clue passages");
    }
    check(
        conn.exec("INSERT INTO foreshadow_registry_clues (id, anchor_id, due_ordinal, due_source) "
                  "SELECT id, id, CASE WHEN id % 3 = 0 THEN (id * 16) % 5000 + 3 END, "
                  "CASE WHEN id % 3 = 0 THEN 'author' END FROM foreshadow_registry_anchors;"
                  "INSERT INTO foreshadow_registry_reveals (id, title, kind) "
                  "SELECT id, '揭示' || id, 'reveal' FROM foreshadow_registry_clues "
                  "WHERE id % 10 = 0;"
                  "INSERT INTO foreshadow_registry_links (clue_id, reveal_id, kind, reason) "
                  "SELECT id, id, 'manual', '' FROM foreshadow_registry_clues WHERE id % 10 = 0;")
            .has_value(),
        "clues");
    check(conn.exec("INSERT INTO relation_plans (actors, target_ordinal, label, draft_id) "
                    "SELECT json_array(json_object('name', a.name, 'entityId', a.id), "
                    "json_object('name', b.name, 'entityId', b.id)), 2400 + a.id * 10, '和好', 1 "
                    "FROM entities a JOIN entities b ON b.id = a.id + 1 WHERE a.type = 'person';"
                    "COMMIT")
              .has_value(),
          "plans");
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
