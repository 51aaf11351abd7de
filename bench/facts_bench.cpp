// The facts readers on a long book. facts_as_of_chapter for a cast of 20
// people at chapter 1,500 (then 3,000 of a book twice as long), beside a
// bare read of the same rows: the cast's fact rows and changes and the
// draft's chapters, which the relation state of the chapter reads. And
// facts_timeline over 1,500 chapters and 200 cards with 10 (then 20) dated
// rows each, beside the snapshot's four statements run bare.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arcs/arc_tree.h"
#include "bench/ceilings.h"
#include "chapters/catalogue.h"
#include "commands/facts/facts_timeline.h"
#include "db/sqlite.h"
#include "facts/as_of.h"
#include "facts/card_timeline.h"
#include "relations/state.h"
#include "relations/storage/scan_chapters.h"
#include "work/new_book.h"

namespace {

using namespace quillstead;

// One generated book on disk with the connection open on it. It owns its folder, so it is held
// through a unique_ptr and the folder goes away once, with the book.
struct FactsBench {
  std::filesystem::path dir;
  db::Connection conn;
  std::vector<std::int64_t> chapters;
  std::vector<std::int64_t> cast;
  ~FactsBench() {
    // The connection is closed first because members outlive the destructor body; without this the
    // database would still be open while its folder is removed.
    conn = {};
    // With an error code the removal reports a failure instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Stops the run on the first failed statement, in the setup as in the timed loops, so a
// half-filled book or a failed read never turns into a timing.
void must(db::Result<void> r) {
  if (!r) std::abort();
}

// Picked by row number modulo 20, so a card with up to 20 rows has each key once; row 20 would
// start over at the first key.
const char* const kKeys[] = {"身份", "状态", "住处", "外号", "武器", "师门", "目标",
                             "伤势", "心事", "名声", "习惯", "秘密", "盟约", "债务",
                             "官职", "坐骑", "信物", "旧怨", "誓言", "去向"};

// `cards` cards (the first 20 people), `rows` dated rows per card spread
// over the chapters, every fifth confirmed by an accepted change whose quote
// is in its chapter, every seventh pending, and a relation link between
// neighbouring people.
std::unique_ptr<FactsBench> make_bench(int chapters, int cards, int rows) {
  auto b = std::make_unique<FactsBench>();
  // The three sizes keep the books of one run apart, and the process id keeps two runs at the same
  // time out of each other's folder.
  b->dir = std::filesystem::temp_directory_path() /
           ("qs-facts-" + std::to_string(chapters) + "-" + std::to_string(cards) + "-" +
            std::to_string(rows) + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(b->dir);
  auto made = work::create_new_book_file(b->dir / "事实.dirad", "事实", [](db::Connection& c) {
    return work::seed_first_draft(c, false);
  });
  if (!made) std::abort();
  b->conn = std::move(made->conn);
  auto& conn = b->conn;
  // One transaction holds all the inserts, so the build pays for one commit and not for one per
  // row.
  must(conn.exec("BEGIN IMMEDIATE"));
  // The seeded chapters and volumes give way to a single volume of draft 1. Chapters are then
  // numbered from 1 with id and sort equal, so a chapter number computed below is both a valid id
  // and a position.
  must(
      conn.exec("DELETE FROM chapters; DELETE FROM volumes;"
                "INSERT INTO volumes(id,title,sort,draft_id) VALUES (1,'卷一',0,1)"));
  for (int c = 1; c <= chapters; ++c) {
    // The text must keep the words 城里起了风 and 街市: the changes inserted below quote them from
    // whichever chapter they point to.
    const std::string text = "第" + std::to_string(c) + "章。城里起了风，人物们各有心事，" +
                             "街市照旧热闹，这一段写了许多闲话和天气。";
    must(db::execute(conn,
                     "INSERT INTO chapters(id,volume_id,draft_id,title,sort,content,word_count) "
                     "VALUES (?1,1,1,?2,?1,?3,length(?3))",
                     std::int64_t{c}, "第" + std::to_string(c) + "章", text));
    b->chapters.push_back(c);
  }
  for (int e = 1; e <= cards; ++e) {
    must(db::execute(conn, "INSERT INTO entities(id,type,name) VALUES (?1,?2,?3)", std::int64_t{e},
                     e <= 20 ? "person" : "item", "卡" + std::to_string(e)));
    if (e <= 20) b->cast.push_back(e);
    for (int r = 0; r < rows; ++r) {
      // The remainder plus one stays within 1 and `chapters`. Card 20, row 9 in 1,500 chapters
      // gives 740 + 1179 = 1919, remainder 419, so chapter 420.
      const std::int64_t from = 1 + (static_cast<std::int64_t>(e) * 37 + r * 131) % chapters;
      const std::string key = kKeys[r % 20];
      const std::string value = "值" + std::to_string(e) + "-" + std::to_string(r);
      // Every fourth row ends 50 chapters after it starts, capped at the last chapter: a start at
      // 1480 of 1,500 ends at 1500, not 1530. The others have no end.
      must(db::execute(
          conn,
          "INSERT INTO entity_fields(entity_id,key,value,sort,from_chapter,"
          "until_chapter) VALUES (?1,?2,?3,?4,?5,?6)",
          std::int64_t{e}, key, value, std::int64_t{r}, from,
          r % 4 == 0 ? std::optional<std::int64_t>(std::min<std::int64_t>(from + 50, chapters))
                     : std::nullopt));
      // Field, new value and chapter repeat those of the row just written, which ties the accepted
      // change to it. With ten rows these are rows 0 and 5.
      if (r % 5 == 0)
        must(db::execute(conn,
                         "INSERT INTO ai_changes(entity_id,name,kind,field,old_value,new_value,"
                         "chapter_id,new_quote,verdict,status) "
                         "VALUES (?1,'','field',?2,'',?3,?4,'城里起了风','changed','accepted')",
                         std::int64_t{e}, key, value, from));
      // Here the row's value is the old one and the new one is still undecided. Row 0 meets both
      // conditions and so has an accepted and a pending change.
      if (r % 7 == 0)
        must(db::execute(conn,
                         "INSERT INTO ai_changes(entity_id,name,kind,field,old_value,new_value,"
                         "chapter_id,new_quote,verdict,status) "
                         "VALUES (?1,'','field',?2,?3,'新',?4,'街市','unsure','pending')",
                         std::int64_t{e}, key, value, from));
    }
    // Cards 2 to 20 each link to the card before, 19 links in all. The latest starts at chapter
    // 1061, so at chapter 1,500 all of them have begun.
    if (e > 1 && e <= 20)
      must(db::execute(conn,
                       "INSERT INTO entity_links(entity_id,field,target_id,label,sort,"
                       "from_chapter,affinity) VALUES (?1,'关系',?2,'旧识',100,?3,'neutral')",
                       std::int64_t{e}, std::int64_t{e - 1},
                       std::int64_t{1 + (e * 53) % chapters}));
  }
  must(conn.exec("COMMIT"));
  return b;
}

// Builds a book on the first request for its sizes and hands out the same one afterwards. Callers
// ask before their timed loop, so the build is not measured. The static map destroys the books at
// normal exit, which removes their folders.
FactsBench& bench_of(int chapters, int cards, int rows) {
  static std::map<std::tuple<int, int, int>, std::unique_ptr<FactsBench>> made;
  auto& slot = made[{chapters, cards, rows}];
  if (!slot) slot = make_bench(chapters, cards, rows);
  return *slot;
}

// --- facts_as_of_chapter ----------------------------------------------------

void BM_FactsAsOfChapterRowsRead(benchmark::State& st) {
  const int chapters = static_cast<int>(st.range(0));
  auto& b = bench_of(chapters, 20, 10);
  const std::string ids = facts::card_ids_json(b.cast);
  for (auto _ : st) {
    std::size_t bytes = 0;
    // Reads column 1, so each query below selects the id first and its text second.
    const auto add = [&](const db::Statement& r) { bytes += r.text_view(1).size(); };
    must(db::for_each_row(b.conn,
                          "SELECT id,value FROM entity_fields WHERE entity_id IN "
                          "(SELECT value FROM json_each(?1))",
                          add, ids));
    must(db::for_each_row(b.conn,
                          "SELECT id,new_quote FROM ai_changes WHERE entity_id IN "
                          "(SELECT value FROM json_each(?1))",
                          add, ids));
    must(db::for_each_row(b.conn, "SELECT id,content FROM live_chapters WHERE draft_id=1", add));
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_FactsAsOfChapterRowsRead)->Arg(1500)->Arg(3000)->Unit(benchmark::kMillisecond);

// The argument is the length of the book; the chapter asked for stays 1,500. That is the last
// chapter of the shorter book and the middle of the longer one.
void BM_FactsAsOfChapter(benchmark::State& st) {
  const int chapters = static_cast<int>(st.range(0));
  auto& b = bench_of(chapters, 20, 10);
  std::size_t items = 0;
  for (auto _ : st) {
    auto facts = facts::facts_as_of_chapter(b.conn, std::nullopt, 1500, b.cast);
    if (!facts) std::abort();
    // Reset on each pass, so the counter shows the items of one answer and not a sum over the
    // iterations.
    items = 0;
    for (const auto& e : facts->entities) items += e.items.size();
    benchmark::DoNotOptimize(facts);
  }
  st.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_FactsAsOfChapter)->Arg(1500)->Arg(3000)->Unit(benchmark::kMillisecond);

// Both names must match the registered ones, argument included. The variable exists only so that
// the ceiling is registered during static initialisation.
[[maybe_unused]] const int kAsOfFloor =
    bench::add_ceiling("BM_FactsAsOfChapter/1500", "BM_FactsAsOfChapterRowsRead/1500", 5);
// The reader against itself: only the chapters double, while cast and rows per card stay the same.
// Linear growth gives about 2 and passes; quadratic growth would give about 4.
[[maybe_unused]] const int kAsOfDoubled =
    bench::add_ceiling("BM_FactsAsOfChapter/3000", "BM_FactsAsOfChapter/1500", 2.2);

// --- facts_timeline -----------------------------------------------------------

void BM_FactsTimelineStatements(benchmark::State& st) {
  auto& b = bench_of(1500, 200, static_cast<int>(st.range(0)));
  const auto statements = facts::card_timeline_statements();
  for (auto _ : st) {
    std::size_t rows = 0;
    for (std::size_t i = 0; i < statements.size(); ++i) {
      auto s = b.conn.cached(statements[i]);
      if (!s) std::abort();
      // Only the fourth statement has a value bound here, the same 1 that BM_FactsTimeline passes
      // to the writer.
      if (i == 3) s->bind(2, std::int64_t{1});
      // Rows are counted and their columns left unread, so the floor is the cost of stepping the
      // statements alone.
      must(db::for_each_row(*s, [&](const db::Statement&) { ++rows; }));
    }
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_FactsTimelineStatements)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_FactsTimeline(benchmark::State& st) {
  auto& b = bench_of(1500, 200, static_cast<int>(st.range(0)));
  std::size_t bytes = 0;
  for (auto _ : st) {
    // A new writer on each pass, so its size is that of one answer.
    json::TextWriter w;
    must(commands::write_facts_timeline(b.conn, 1, std::nullopt, w));
    bytes = w.size();
    benchmark::DoNotOptimize(w);
  }
  st.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FactsTimeline)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kTimelineFloor =
    bench::add_ceiling("BM_FactsTimeline/10", "BM_FactsTimelineStatements/10", 3);
// Here the rows per card double, from 2,000 to 4,000 field rows over 200 cards, with the chapters
// fixed at 1,500.
[[maybe_unused]] const int kTimelineDoubled =
    bench::add_ceiling("BM_FactsTimeline/20", "BM_FactsTimeline/10", 2.2);

}  // namespace
