// One registry edit through the edit frame on a book whose chapter holds
// 3,000 registered passages (anchors with stored positions and clues), 100
// reveals and 1,000 links: the frame reads the registry tables in full twice.
// Held against the floor of the same eight SELECTs run twice, each row
// stepped and each column read, nothing kept.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "commands/foreshadow/registry/frame.h"
#include "foreshadow/history.h"

namespace {

namespace qs = quillstead;
using Clock = std::chrono::steady_clock;

// The chapters only give the book some size; the seeding puts all the anchors into one middle
// chapter, whose id the bench book supplies. The counts below drive the seeding loops.
constexpr int kChapters = 30;
constexpr int kAnchors = 3000;
constexpr int kReveals = 100;

// Built on the first call and kept behind a static pointer, so every run of the benchmark edits
// the same book and the seeding stays outside the timed loop. A failed insert aborts, because a
// partly filled registry would give times that mean nothing.
qs::bench::OpenedBench& registry_book() {
  static qs::bench::OpenedBench* made = [] {
    auto& b = qs::bench::own_opened_bench({kChapters, 0}, "registry_edit");
    auto& conn = b.conn();
    const std::int64_t chapter = b.middle_chapter;
    if (!conn.exec("BEGIN IMMEDIATE")) std::abort();
    for (int i = 0; i < kAnchors; ++i) {
      const std::string quote = "第" + std::to_string(i) + "处伏笔";
      // Ids are explicit and start at 1, so an anchor and its clue share one id. With i = 4 the
      // anchor has id 5 and offsets 40 to 46, its stored position 42 to 48 under another hash, and
      // its clue is due at ordinal 24. The position row thus always differs from the anchor row.
      const int start = i * 10;
      if (!qs::db::execute(conn,
                           "INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, "
                           "chapter_title, quote, start_offset, end_offset, source_hash, "
                           "unique_quote) VALUES (?1, ?2, ?2, '第十五章', ?3, ?4, ?5, "
                           "'0123456789abcdef', 1)",
                           i + 1, chapter, quote, start, start + 6) ||
          !qs::db::execute(conn,
                           "INSERT INTO foreshadow_registry_anchor_positions (anchor_id, quote, "
                           "start_offset, end_offset, source_hash) VALUES (?1, ?2, ?3, ?4, "
                           "'fedcba9876543210')",
                           i + 1, quote, start + 2, start + 8) ||
          !qs::db::execute(conn,
                           "INSERT INTO foreshadow_registry_clues (id, anchor_id, due_ordinal, "
                           "due_source) VALUES (?1, ?1, ?2, 'author')",
                           i + 1, 20 + i % 10))
        std::abort();
    }
    // Reveal ids run from 1 to 100, the range the link statement below computes into. Reveal 1 is
    // seeded as "揭示1", one of the two titles that the edits switch between.
    for (int r = 1; r <= kReveals; ++r)
      if (!qs::db::execute(conn,
                           "INSERT INTO foreshadow_registry_reveals (id, title, kind) VALUES "
                           "(?1, ?2, 'reveal')",
                           r, "揭示" + std::to_string(r)))
        std::abort();
    // Every third clue gets a link, 1,000 of 3,000, to reveal 1 + id % 100: clue 33 goes to reveal
    // 34, clue 300 to reveal 1. Every thirtieth clue joins the one before it, so clue 30 enters
    // the group of clue 29, and a group's own id is never a member elsewhere. The COMMIT closes
    // the transaction opened above.
    if (!conn.exec("INSERT INTO foreshadow_registry_links (clue_id, reveal_id, kind, reason) "
                   "SELECT id, 1 + id % 100, 'manual', '前后呼应' FROM foreshadow_registry_clues "
                   "WHERE id % 3 = 0;"
                   "INSERT INTO foreshadow_registry_clue_members (member_id, group_id) "
                   "SELECT id, id - 1 FROM foreshadow_registry_clues WHERE id % 30 = 0;"
                   "COMMIT"))
      std::abort();
    // The same "1" that the benchmark hands over in its RegistryEditArgs; change both together.
    b.state->book_slot.value->registry_session = "1";
    return &b;
  }();
  return *made;
}

// The floor: the captures' queries with every column read and dropped.
double bare_selects(qs::db::Connection& conn, std::size_t& sink) {
  const auto start = Clock::now();
  // Two passes, to match the two full reads of the frame.
  for (int pass = 0; pass < 2; ++pass)
    for (std::uint8_t index :
         qs::foreshadow::registry_tables_of(qs::foreshadow::RegistryTableSet::Registry)) {
      const auto& t = qs::foreshadow::registry_table(index);
      // The first key goes in without a comma and every value brings one in front, so a table
      // needs at least one key for the list to be valid SQL. The filter is joined straight onto
      // the table name and has to bring its own leading space.
      std::string columns;
      for (auto c : t.keys) columns += (columns.empty() ? "" : ", ") + std::string(c);
      for (auto c : t.values) columns += ", " + std::string(c);
      auto st =
          conn.cached("SELECT " + columns + " FROM " + std::string(t.name) + std::string(t.filter));
      if (!st) std::abort();
      const int n = static_cast<int>(t.keys.size() + t.values.size());
      while (st->step().value_or(false))
        for (int i = 0; i < n; ++i) {
          // Each value is read through the accessor of its own type, so numbers are not turned
          // into text first. Adding everything to the sink gives the reads a use, which keeps the
          // compiler from dropping them.
          switch (st->column_type(i)) {
            case SQLITE_INTEGER:
              sink += static_cast<std::size_t>(st->int64(i));
              break;
            case SQLITE_FLOAT:
              sink += static_cast<std::size_t>(st->real(i));
              break;
            case SQLITE_NULL:
              break;
            default:
              sink += st->text_view(i).size();
          }
        }
    }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_RegistryEdit3000Anchors(benchmark::State& st) {
  auto& book = registry_book();
  const qs::commands::RegistryEditArgs args{book.path.string(), 1, std::string("1")};
  // The floor is summed beside the timed edits, one reading per edit, so both sides see the same
  // book in the same state.
  double floor = 0;
  std::size_t sink = 0;
  std::int64_t n = 0;
  for (auto _ : st) {
    // Every edit changes the title, also across the runs of the benchmark.
    static std::uint64_t edits = 0;
    // The counter is static because the library calls this function several times: a local one
    // would start again at 1 and could write the title that is already there. The first edit
    // writes "揭示一" over the seeded "揭示1", the second writes "揭示1" back.
    const std::string title = ++edits % 2 ? "揭示一" : "揭示1";
    auto undo = qs::commands::run_registry_edit(
        *book.state, args, qs::foreshadow::RegistryTableSet::Registry,
        [&](qs::db::Connection& conn) {
          return qs::db::execute(
              conn, "UPDATE foreshadow_registry_reveals SET title = ?1 WHERE id = 1", title);
        });
    // Two outcomes stop the run: an error, and a success that holds no undo, which is reported as
    // "no change".
    if (!undo || !*undo) {
      std::fprintf(stderr, "edit failed: %s\n", undo ? "no change" : undo.error().debug().c_str());
      std::abort();
    }
    // The clock stands still while the floor is read, so its cost stays out of the edit's time.
    st.PauseTiming();
    floor += bare_selects(book.conn(), sink);
    ++n;
    st.ResumeTiming();
  }
  benchmark::DoNotOptimize(sink);
  // The mean floor per edit, in milliseconds.
  st.counters["floor_ms"] = floor / static_cast<double>(n);
  st.counters["limit_ms"] = 20;
}
BENCHMARK(BM_RegistryEdit3000Anchors)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both sides name the same benchmark, the second with " floor" added, since the floor is measured
// inside the loop and is not registered as a benchmark of its own.
[[maybe_unused]] const int kRegistryEditRatio = qs::bench::add_ceiling(
    "BM_RegistryEdit3000Anchors/real_time", "BM_RegistryEdit3000Anchors/real_time floor", 3);

}  // namespace
