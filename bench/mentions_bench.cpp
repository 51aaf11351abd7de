// The full mention rebuild of a book of 2,000 chapters of 3,000 characters
// (6 million characters) with 500 person cards, each with a name and an
// alias that both occur in the text, against its floor from the same run:
// one bare pass of the matcher over the same texts plus bare INSERTs of the
// rows it finds. The rebuild is held to 1.5 times the floor where it writes
// every row into an empty table and where a change of names leaves the rows
// as they were; the case where every stored row must change is shown. Each
// run is one committed transaction on a book connection configured as the
// program configures it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "db/sqlite.h"
#include "mentions/mentions.h"
#include "work/connection.h"
#include "work/new_book.h"

namespace {

using namespace quillstead;
namespace fs = std::filesystem;

constexpr int kChapters = 2000;
constexpr int kCards = 500;

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "mentions bench: %s\n", why.c_str());
  std::abort();
}

// Alias i is the name i with a third character: where the text has the
// alias, the longer reading must win over the name inside it.
std::vector<std::string> aliases_of(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back(n + "氏");
  return out;
}

struct MentionBook {
  MentionBook() {
    const auto names = bench::card_names(kCards);
    const auto aliases = aliases_of(names);
    std::vector<std::string> said;  // the text names cards by name and alias in turn
    for (int i = 0; i < kCards; ++i) {
      said.push_back(names[i]);
      said.push_back(aliases[i]);
    }
    std::vector<work::ImportVolume> volumes(20);
    for (int c = 0; c < kChapters; ++c) {
      auto& v = volumes[c * 20 / kChapters];
      v.title = "卷";
      texts.push_back(bench::chapter_text(c, said));
      v.chapters.push_back({"章", texts.back()});
    }
    path = fs::temp_directory_path() / ("quillstead-mentions-bench-" + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
    auto made = work::create_new_book_file(path / "书.dirad", "书", [&](db::Connection& c) {
      if (auto r = work::write_imported_volumes(volumes, c); !r) return r;
      for (int i = 0; i < kCards; ++i) {
        if (auto r =
                db::execute(c, "INSERT INTO entities (type, name) VALUES ('person', ?1)", names[i]);
            !r)
          return std::expected<void, AppError>(std::unexpected(r.error()));
        if (auto r = db::execute(c, "INSERT INTO entity_aliases (entity_id, alias) VALUES (?1, ?2)",
                                 c.last_insert_rowid(), aliases[i]);
            !r)
          return std::expected<void, AppError>(std::unexpected(r.error()));
      }
      return std::expected<void, AppError>();
    });
    if (!made) give_up(made.error().text());
    made->conn.close();
    auto c = work::open_work_connection(path / "书.dirad");
    if (!c) give_up(c.error().text());
    conn = std::move(*c);
    rebuild();
    auto entities = mentions::load_mention_entities(conn);
    if (!entities) give_up(entities.error().text());
    matcher = mentions::build_mention_matcher(*entities);
    auto ids = db::for_each_row(conn, "SELECT id FROM chapters ORDER BY rowid",
                                [&](const db::Statement& r) { chapter_ids.push_back(r.int64(0)); });
    if (!ids || chapter_ids.size() != texts.size()) give_up("chapters not as written");
    rows = count("SELECT COUNT(*) FROM mentions");
  }
  ~MentionBook() {
    conn.close();
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  void rebuild() {
    auto tx = db::Transaction::begin(conn);
    if (!tx || !mentions::rebuild_mention_index(conn) || !tx->commit()) give_up("rebuild failed");
  }
  std::int64_t count(const std::string& sql) {
    auto n = db::query_int64(conn, sql);
    if (!n || !*n) give_up(sql);
    return **n;
  }

  fs::path path;
  db::Connection conn;
  std::vector<std::string> texts;
  std::vector<std::int64_t> chapter_ids;  // in the order of `texts`
  mentions::MentionMatcher matcher;
  std::int64_t rows = 0;
};

MentionBook& book() {
  static MentionBook b;
  return b;
}

// After a change of names that leaves every chapter's rows as they were:
// the common case of a card created or edited in a long book.
void BM_RebuildMentionIndex(benchmark::State& st) {
  auto& b = book();
  for (auto _ : st) b.rebuild();
  if (b.count("SELECT COUNT(*) FROM mentions") != b.rows) give_up("the rebuild lost rows");
  st.counters["rows"] = static_cast<double>(b.rows);
}
BENCHMARK(BM_RebuildMentionIndex)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// The worst case: every stored row names another card than the text now
// does, so every row is rewritten. Changing a row costs about what deleting
// it does, and no floor of inserts pays for that: shown, not held.
void BM_RebuildMentionIndexReplacingEveryRow(benchmark::State& st) {
  auto& b = book();
  if (b.count("SELECT MIN(id) FROM entities") != 1 ||
      b.count("SELECT MAX(id) FROM entities") != kCards)
    give_up("card ids are not 1 to 500");
  for (auto _ : st) {
    st.PauseTiming();
    if (!b.conn.exec("UPDATE mentions SET entity_id = entity_id % 500 + 1")) give_up("update");
    st.ResumeTiming();
    b.rebuild();
  }
  if (b.count("SELECT COUNT(*) FROM mentions") != b.rows) give_up("the rebuild lost rows");
  if (b.count("SELECT COUNT(*) FROM mentions m JOIN entities e ON e.id = m.entity_id AND "
              "m.end_offset - m.start_offset = length(e.name) + 1") == 0)
    give_up("no alias read");
  st.counters["rows"] = static_cast<double>(b.rows);
}
BENCHMARK(BM_RebuildMentionIndexReplacingEveryRow)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();

// Every row written anew, as for a book whose index was never built here.
void BM_RebuildMentionIndexIntoAnEmptyTable(benchmark::State& st) {
  auto& b = book();
  for (auto _ : st) {
    st.PauseTiming();
    if (!b.conn.exec("DELETE FROM mentions")) give_up("delete failed");
    st.ResumeTiming();
    b.rebuild();
  }
  if (b.count("SELECT COUNT(*) FROM mentions") != b.rows) give_up("the rebuild lost rows");
}
BENCHMARK(BM_RebuildMentionIndexIntoAnEmptyTable)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();

// The floor, into the emptied table: the matcher's own pass over each text
// as it stands in memory (its hits in bytes, not yet in characters), and an
// INSERT of each row it finds.
void BM_MatcherPassAndBareInserts(benchmark::State& st) {
  auto& b = book();
  std::int64_t inserted = 0;
  for (auto _ : st) {
    st.PauseTiming();
    if (!b.conn.exec("DELETE FROM mentions")) give_up("delete failed");
    st.ResumeTiming();
    auto tx = db::Transaction::begin(b.conn);
    auto insert = b.conn.cached(
        "INSERT INTO mentions (entity_id, chapter_id, start_offset, end_offset) "
        "VALUES (?1, ?2, ?3, ?4)");
    if (!tx || !insert) give_up("no transaction");
    inserted = 0;
    for (std::size_t c = 0; c < b.texts.size(); ++c) {
      for (const auto& h : mentions::match_mentions_core(b.matcher, b.texts[c])) {
        insert->reset();
        insert->bind(1, h.entity_id)
            .bind(2, b.chapter_ids[c])
            .bind(3, static_cast<std::int64_t>(h.start))
            .bind(4, static_cast<std::int64_t>(h.end));
        if (!insert->run()) give_up("insert failed");
        ++inserted;
      }
    }
    if (!tx->commit()) give_up("commit failed");
  }
  if (inserted != b.rows) give_up("the floor wrote other rows than the rebuild");
  st.counters["rows"] = static_cast<double>(inserted);
  b.rebuild();
}
BENCHMARK(BM_MatcherPassAndBareInserts)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// The matcher alone, for scale.
void BM_MatcherPass(benchmark::State& st) {
  auto& b = book();
  std::size_t hits = 0;
  for (auto _ : st) {
    hits = 0;
    for (const auto& text : b.texts) hits += mentions::match_mentions_core(b.matcher, text).size();
    benchmark::DoNotOptimize(hits);
  }
  st.counters["rows"] = static_cast<double>(hits);
}
BENCHMARK(BM_MatcherPass)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

[[maybe_unused]] const int kCeilings[] = {
    bench::add_ceiling("BM_RebuildMentionIndexIntoAnEmptyTable/min_time:2.000/real_time",
                       "BM_MatcherPassAndBareInserts/min_time:2.000/real_time", 1.5),
    bench::add_ceiling("BM_RebuildMentionIndexReplacingEveryRow/min_time:2.000/real_time",
                       "BM_MatcherPassAndBareInserts/min_time:2.000/real_time", 0),
    bench::add_ceiling("BM_RebuildMentionIndex/min_time:2.000/real_time",
                       "BM_MatcherPassAndBareInserts/min_time:2.000/real_time", 1.5),
    bench::add_ceiling("BM_MatcherPass/min_time:2.000/real_time",
                       "BM_MatcherPassAndBareInserts/min_time:2.000/real_time", 0),
};

}  // namespace
