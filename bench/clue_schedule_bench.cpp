// The clue schedule of the last chapter, as every continuation asks for it,
// on a book of 300 chapters of 3,000 characters with 40 cards named
// throughout: 3,000 clue passages, ten in each chapter, a third of them with
// a due date and a tenth linked to reveals. Held against the floor of the
// statements the schedule cannot do without (the passages and links read
// once, the cards inside each passage asked for), so the ratio shows what
// reading each chapter's text up to its last passage adds.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "foreshadow/schedule/clue_schedule.h"

namespace {

namespace qs = quillstead;
namespace fs = qs::foreshadow::schedule;

constexpr int kChapters = 300;
constexpr int kCards = 40;
constexpr int kPerChapter = 10;

struct ScheduleBook {
  qs::bench::OpenedBench* bench = nullptr;
  std::vector<std::int64_t> order;
};

ScheduleBook& schedule_book() {
  static ScheduleBook made = [] {
    ScheduleBook out;
    out.bench = &qs::bench::own_opened_bench({kChapters, kCards}, "clue_schedule");
    auto& conn = out.bench->conn();
    auto order = qs::foreshadow::due_draft_chapters(conn, 1);
    if (!order || order->size() != kChapters) std::abort();
    out.order = *order;
    if (!conn.exec("BEGIN IMMEDIATE")) std::abort();
    std::int64_t id = 0;
    for (std::size_t c = 0; c < out.order.size(); ++c) {
      for (int k = 0; k < kPerChapter; ++k) {
        ++id;
        const std::int64_t start = 100 + k * 280;
        auto text = qs::db::query_value<std::string>(
            conn, "SELECT substr(content, ?2 + 1, 6) FROM chapters WHERE id = ?1", out.order[c],
            start);
        if (!text || !*text) std::abort();
        if (!qs::db::execute(
                conn,
                "INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, "
                "chapter_title, quote, start_offset, end_offset, source_hash, "
                "unique_quote) VALUES (?1, ?2, ?2, '章', ?3, ?4, ?4 + 6, 'h', 0)",
                id, out.order[c], **text, start) ||
            !qs::db::execute(conn,
                             "INSERT INTO foreshadow_registry_clues (id, anchor_id, due_ordinal, "
                             "due_source) VALUES (?1, ?1, CASE WHEN ?1 % 3 = 0 THEN ?2 END, "
                             "CASE WHEN ?1 % 3 = 0 THEN 'author' END)",
                             id, static_cast<std::int64_t>(c + 5)))
          std::abort();
      }
    }
    if (!conn.exec("INSERT INTO foreshadow_registry_reveals (id, title, kind) "
                   "SELECT id, '揭示' || id, 'reveal' FROM foreshadow_registry_clues "
                   "WHERE id % 10 = 0;"
                   "INSERT INTO foreshadow_registry_links (clue_id, reveal_id, kind, reason) "
                   "SELECT id, id, 'manual', '' FROM foreshadow_registry_clues WHERE id % 10 = 0;"
                   "COMMIT"))
      std::abort();
    return out;
  }();
  return made;
}

const fs::ClueScheduleSettings kSettings{2, 8, 6};

void BM_ClueSchedule3000Passages(benchmark::State& st) {
  auto& book = schedule_book();
  auto& conn = book.bench->conn();
  for (auto _ : st) {
    auto schedule = fs::foreshadow_schedule_for_chapter(conn, book.order, kChapters, kSettings);
    if (!schedule || schedule->items.empty()) std::abort();
    benchmark::DoNotOptimize(schedule);
  }
}
BENCHMARK(BM_ClueSchedule3000Passages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same passages and links read and the cards of each passage
// asked for, nothing converted or classified.
void BM_ClueSchedule3000Passages_floor(benchmark::State& st) {
  auto& book = schedule_book();
  auto& conn = book.bench->conn();
  for (auto _ : st) {
    std::size_t sink = 0;
    std::vector<std::array<std::int64_t, 3>> spans;
    auto passages = qs::db::for_each_row(
        conn,
        "SELECT s.clue_id,a.chapter_ref,coalesce(p.quote,a.quote),"
        "coalesce(p.start_offset,a.start_offset),c.due_chapter_id,c.due_ordinal,c.due_source,"
        "c.dormant_muted FROM foreshadow_registry_clue_sources s JOIN foreshadow_registry_clues c "
        "ON c.id=s.clue_id JOIN foreshadow_registry_anchors a ON a.id=s.anchor_id LEFT JOIN "
        "foreshadow_registry_anchor_positions p ON p.anchor_id=a.id "
        "ORDER BY s.clue_id,s.member_id!=s.clue_id,s.member_id",
        [&](const qs::db::Statement& r) {
          const auto quote = r.text_view(2);
          spans.push_back({r.int64(1), r.int64(3), r.int64(3) + 6});
          sink += quote.size() + static_cast<std::size_t>(r.int64(0));
        });
    auto links = qs::db::for_each_row(
        conn,
        "SELECT l.clue_id,r.title,a.chapter_ref FROM foreshadow_registry_links l JOIN "
        "foreshadow_registry_reveals r ON r.id=l.reveal_id LEFT JOIN foreshadow_registry_anchors a "
        "ON a.id=r.anchor_id ORDER BY r.id",
        [&](const qs::db::Statement& r) { sink += r.text_view(1).size(); });
    if (!passages || !links) std::abort();
    for (const auto& s : spans) {
      auto cards = qs::db::for_each_row(
          conn,
          "SELECT DISTINCT entity_id FROM mentions WHERE chapter_id=?1 AND start_offset>=?2 AND "
          "end_offset<=?3",
          [&](const qs::db::Statement& r) { sink += static_cast<std::size_t>(r.int64(0)); }, s[0],
          s[1], s[2]);
      if (!cards) std::abort();
    }
    benchmark::DoNotOptimize(sink);
  }
}
BENCHMARK(BM_ClueSchedule3000Passages_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

[[maybe_unused]] const int kClueScheduleRatio = qs::bench::add_ceiling(
    "BM_ClueSchedule3000Passages/real_time", "BM_ClueSchedule3000Passages_floor/real_time", 0);

}  // namespace
