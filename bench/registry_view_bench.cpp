// The registry view, which every foreshadow page reads again after each
// change, on a book of 10,000 chapters with 3,000 registered passages in 300
// of them: 2,700 clue passages (every tenth clue joined to the one before
// it), 300 reveals, five links each. The floor is the bare SELECT of every
// registry table plus reading the text of each chapter that holds a passage.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "foreshadow/anchors.h"
#include "foreshadow/passages.h"
#include "foreshadow/registry_view.h"
#include "text/utf8.h"

namespace {

using namespace quillstead;

// 300 chapters with 10 passages each make the 3,000 anchors that the view benchmark checks for.
constexpr int kChapters = 10000;
constexpr int kAnchorChapters = 300;
constexpr int kPerChapter = 10;
constexpr int kQuoteChars = 6;

void must(const db::Result<void>& r) {
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().debug().c_str());
    std::abort();
  }
}

// Fills the registry in one transaction and returns the id of the chapter at c = 150, the middle
// one of those holding passages, for the single-chapter benchmark.
std::int64_t fill_registry(db::Connection& conn) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) std::abort();
  // Whole division gives a step of 33, so the last chapter taken is at offset 299 * 33 = 9,867,
  // still inside the 10,000.
  const int step = kChapters / kAnchorChapters;
  std::int64_t first_chapter = 0;
  for (int c = 0; c < kAnchorChapters; ++c) {
    auto row = db::query_one(
        conn, "SELECT id, title, content FROM chapters ORDER BY id LIMIT 1 OFFSET ?1",
        [](const db::Statement& r) { return std::tuple(r.int64(0), r.text(1), r.text(2)); },
        static_cast<std::int64_t>(c * step));
    // Either the query failed or the offset lies past the last chapter.
    if (!row || !*row) std::abort();
    const auto& [id, title, text] = **row;
    if (c == kAnchorChapters / 2) first_chapter = id;
    // Hashed once per chapter; its ten anchors share the value.
    const auto hash = foreshadow::anchor_source_hash(text);
    for (int k = 0; k < kPerChapter; ++k) {
      // Passages start at characters 3, 93 and so on up to 813, so a chapter needs at least 819
      // characters; a shorter one ends in the abort below.
      const auto at =
          text::byte_of_char(text, text::CharOffset{static_cast<std::size_t>(k * 90 + 3)});
      const auto end = text::byte_of_char(
          text, text::CharOffset{static_cast<std::size_t>(k * 90 + 3 + kQuoteChars)});
      if (!at || !end) std::abort();
      const std::string quote = text.substr(at->value, end->value - at->value);
      // Three units meet here: places are chosen in characters, the quote is cut in bytes, and the
      // stored offsets count UTF-16 units. The end offset is therefore the start plus the quote's
      // UTF-16 length, not its byte length.
      const auto start = static_cast<std::int64_t>(text::utf16_of_byte(text, *at)->value);
      must(db::execute(
          conn,
          "INSERT INTO foreshadow_registry_anchors (chapter_ref, chapter_id, chapter_title, "
          "quote, start_offset, end_offset, source_hash, unique_quote) "
          "VALUES (?1, ?1, ?2, ?3, ?4, ?5, ?6, ?7)",
          id, title, quote, start, start + static_cast<std::int64_t>(text::utf16_length(quote)),
          hash, foreshadow::find_unique_occurrence(text, quote) ? 1 : 0));
      // Read at once, since the next insert on this connection replaces the value.
      const auto anchor = conn.last_insert_rowid();
      // The tenth passage of a chapter becomes a reveal and skips the clue part, which leaves nine
      // clues per chapter.
      if (k == kPerChapter - 1) {
        must(db::execute(conn,
                         "INSERT INTO foreshadow_registry_reveals (title, kind, anchor_id) "
                         "VALUES ('揭示', 'reveal', ?1)",
                         anchor));
        continue;
      }
      must(db::execute(conn, "INSERT INTO foreshadow_registry_clues (anchor_id) VALUES (?1)",
                       anchor));
      const auto clue = conn.last_insert_rowid();
      // Clue 10 joins clue 9, clue 20 joins clue 19. The group's id ends in 9, so it already
      // exists and is never a member itself.
      if (clue % 10 == 0) {
        must(db::execute(conn,
                         "INSERT INTO foreshadow_registry_clue_members (member_id, group_id) "
                         "VALUES (?1, ?2)",
                         clue, clue - 1));
      }
    }
  }
  // Runs after the loop because it needs all reveals, clues and members in place. Reveal r is
  // matched with clues 9r - 9 to 9r - 5, without those that are members of another clue: reveal 6
  // gets 45 to 49, reveal 2 gets 9 to 13 without 10.
  must(
      conn.exec("INSERT INTO foreshadow_registry_links (clue_id, reveal_id, kind, reason) "
                "SELECT c.id, r.id, 'direct', '理由' FROM foreshadow_registry_reveals r "
                "JOIN foreshadow_registry_clues c ON c.id BETWEEN r.id * 9 - 9 AND r.id * 9 - 5 "
                "WHERE c.id NOT IN (SELECT member_id FROM foreshadow_registry_clue_members)"));
  must(tx->commit());
  return first_chapter;
}

// The order of the fields matters: members are initialised as declared, and filling the registry
// needs the opened book.
struct RegistryBook {
  bench::OpenedBench& book = bench::own_opened_bench({kChapters, 0, 1000}, "registry-view");
  std::int64_t chapter = fill_registry(book.conn());
};

// Made on the first call, ahead of that benchmark's timed loop, and shared by all the benchmarks
// below.
RegistryBook& registry_book() {
  static RegistryBook b;
  return b;
}

void BM_RegistryTablesFloor(benchmark::State& st) {
  auto& conn = registry_book().book.conn();
  for (auto _ : st) {
    std::size_t bytes = 0;
    // The last statement returns each chapter's text once, although ten anchors point to it.
    for (const char* sql :
         {"SELECT a.id, a.chapter_ref, a.chapter_id, a.chapter_title, a.quote, a.start_offset, "
          "a.end_offset, a.source_hash, a.unique_quote, p.quote, p.start_offset, p.end_offset, "
          "p.source_hash, p.removed_quote FROM foreshadow_registry_anchors a "
          "LEFT JOIN foreshadow_registry_anchor_positions p ON p.anchor_id = a.id",
          "SELECT s.clue_id, s.anchor_id, c.due_chapter_id, c.due_ordinal, c.due_source "
          "FROM foreshadow_registry_clue_sources s JOIN foreshadow_registry_clues c ON c.id = "
          "s.clue_id",
          "SELECT id, title, kind, anchor_id FROM foreshadow_registry_reveals",
          "SELECT clue_id, reveal_id, kind, reason FROM foreshadow_registry_links",
          "SELECT id, title, content FROM live_chapters WHERE id IN "
          "(SELECT chapter_ref FROM foreshadow_registry_anchors)"}) {
      // Every column is fetched as text, numbers too, and only the lengths are added up.
      auto walked = db::for_each_row(conn, sql, [&](const db::Statement& r) {
        for (int i = 0; i < r.column_count(); ++i) bytes += r.text_view(i).size();
      });
      if (!walked) std::abort();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_RegistryTablesFloor)->Unit(benchmark::kMillisecond);

// The reading order of every live chapter, which the view places passages by.
void BM_RegistryChapterOrder(benchmark::State& st) {
  auto& conn = registry_book().book.conn();
  for (auto _ : st) {
    auto positions = foreshadow::load_chapter_positions(conn, false);
    if (!positions) std::abort();
    benchmark::DoNotOptimize(positions);
  }
}
BENCHMARK(BM_RegistryChapterOrder)->Unit(benchmark::kMillisecond);

void BM_LoadRegistryView(benchmark::State& st) {
  auto& conn = registry_book().book.conn();
  for (auto _ : st) {
    auto view = foreshadow::load_registry_view(conn, std::nullopt);
    // The count guards the measurement: a view that came back short would otherwise pass as a fast
    // one.
    if (!view || view->anchors.size() != kAnchorChapters * kPerChapter) std::abort();
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_LoadRegistryView)->Unit(benchmark::kMillisecond);

// What the library page receives, through the command.
void BM_RegistryCommand(benchmark::State& st) {
  auto& b = registry_book().book;
  for (auto _ : st) {
    // Goes through the command's whole answer, so the time covers more than loading the view.
    auto answer = b.answer("foreshadow_registry", nlohmann::json::object());
    if (!answer.is_text()) std::abort();
    benchmark::DoNotOptimize(answer.text().text().size());
  }
}
BENCHMARK(BM_RegistryCommand)->Unit(benchmark::kMillisecond);

// One chapter's margin: its passages and what they link to.
void BM_ChapterRegistryCommand(benchmark::State& st) {
  auto& b = registry_book();
  for (auto _ : st) {
    // The chapter chosen while filling, with nine clue passages and one reveal.
    auto answer = b.book.answer("foreshadow_chapter_registry", {{"chapterId", b.chapter}});
    if (!answer.is_text()) std::abort();
    benchmark::DoNotOptimize(answer.text().text().size());
  }
}
BENCHMARK(BM_ChapterRegistryCommand)->Unit(benchmark::kMillisecond);

// All three are held against the same floor. The names are plain strings that the compiler cannot
// match with the functions, so a renamed benchmark must be renamed here too.
[[maybe_unused]] const int kCeilings[] = {
    bench::add_ceiling("BM_LoadRegistryView", "BM_RegistryTablesFloor", 0),
    bench::add_ceiling("BM_RegistryCommand", "BM_RegistryTablesFloor", 0),
    bench::add_ceiling("BM_ChapterRegistryCommand", "BM_RegistryTablesFloor", 0),
};

}  // namespace
