// Renaming a card through a long book. The preview runs over 2,000 chapters
// of 3,000 characters (6 million characters) with 500 person cards named
// every 40 characters, and is held to 3 times its floor from the same run: a
// bare memmem pass over the same texts in memory. The apply renames 1,000
// picked places across 500 chapters through the command (its transaction,
// snapshots, carries and re-index included) and is meant to stay under
// 300 ms; a run above that fails.
//
// The rename through a long serial (1,000-character chapters, 300 person
// cards with two aliases each, all named throughout) renames a card named two
// or three times in ten of every eleven chapters, at 1,000 and 10,000
// chapters, in two regimes, each timed by the median of five rounds with its
// floor measured beside every round:
// - no prune: the chapters hold fewer than five 'rename' snapshots, so the
//   rename keeps one more and deletes none; the floor is a bare
//   "UPDATE … replace()" of the same chapters in one transaction.
// - steady: every chapter already holds five, so each rename keeps one more
//   and deletes the oldest, a row of the whole old text. The bare replace
//   does none of that, so the floor is the least work the stored rows ask
//   for, in one transaction: per chapter an INSERT of the old text as a
//   snapshot, the bare replace, and per chapter a DELETE of the oldest
//   snapshot by id. The bare replace alone is shown beside it.
// Each is held to 3 times its floor at 10,000 chapters. Also the undo
// against the bare replace, and what four renames with their undos add to
// the file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "db/sqlite.h"
#include "mentions/mentions.h"
#include "rename/rename_apply.h"

namespace {

using namespace quillstead;

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "rename bench: %s\n", why.c_str());
  std::abort();
}

bench::OpenedBench& preview_book() { return bench::opened_bench({2000, 500}); }

std::vector<std::string> chapter_texts(db::Connection& conn) {
  std::vector<std::string> texts;
  auto walked = db::for_each_row(conn, "SELECT content FROM chapters ORDER BY id",
                                 [&](const db::Statement& r) { texts.push_back(r.text(0)); });
  if (!walked) give_up("chapters unreadable");
  return texts;
}

void BM_RenamePreview(benchmark::State& st) {
  auto& book = preview_book();
  const std::string name = bench::card_names(500)[0];
  std::uint64_t hits = 0;
  for (auto _ : st) {
    auto answer = book.call("rename_preview", {{"entityId", 1}, {"from", name}, {"to", "新名"}});
    hits = answer.at("total").get<std::uint64_t>();
    benchmark::DoNotOptimize(hits);
  }
  if (hits == 0) give_up("the preview found nothing");
}
BENCHMARK(BM_RenamePreview)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// The floor: the old name searched in every text as it stands in memory.
void BM_MemmemPass(benchmark::State& st) {
  const auto texts = chapter_texts(preview_book().conn());
  const std::string name = bench::card_names(500)[0];
  std::size_t found = 0;
  for (auto _ : st) {
    found = 0;
    for (const auto& t : texts) {
      const char* at = t.data();
      const char* end = t.data() + t.size();
      while (const void* p =
                 ::memmem(at, static_cast<std::size_t>(end - at), name.data(), name.size())) {
        ++found;
        at = static_cast<const char*>(p) + name.size();
      }
    }
    benchmark::DoNotOptimize(found);
  }
  st.counters["hits"] = static_cast<double>(found);
}
BENCHMARK(BM_MemmemPass)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// 500 chapters naming card 1 every 40 characters; two places of each are
// picked, and each run renames them to the other name and the next run back.
void BM_RenameApplyThousandPlaces(benchmark::State& st) {
  auto& book = bench::opened_bench({500, 1});
  const std::string names[] = {bench::card_names(1)[0], "新名"};
  nlohmann::json picks = nlohmann::json::array();
  auto ids = db::for_each_row(book.conn(), "SELECT id FROM chapters ORDER BY id",
                              [&](const db::Statement& r) {
                                // 39 filler characters, then the name: names begin at 39, 80, 121,
                                // …
                                picks.push_back({{"chapterId", r.int64(0)}, {"start", 39}});
                                picks.push_back({{"chapterId", r.int64(0)}, {"start", 80}});
                              });
  if (!ids || picks.size() != 1000) give_up("not 500 chapters");
  static int turn = 0;  // the book keeps the last run's names across runs
  double seconds = 0;
  for (auto _ : st) {
    const auto started = std::chrono::steady_clock::now();
    auto answer = book.call("rename_apply", {{"entityId", 1},
                                             {"from", names[turn % 2]},
                                             {"to", names[(turn + 1) % 2]},
                                             {"picks", picks}});
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (answer["replaced"] != 1000) give_up("not 1,000 places replaced");
    ++turn;
  }
  if (seconds / static_cast<double>(st.iterations()) > 0.3)
    st.SkipWithError("over 300 ms per rename");
}
BENCHMARK(BM_RenameApplyThousandPlaces)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// The card renamed through the serial, under its old and its new name.
constexpr std::string_view kOldName = "石生";
constexpr std::string_view kNewName = "石主";

struct ThroughBook {
  bench::OpenedBench* book = nullptr;
  std::int64_t card = 0;
  std::string from{kOldName}, to{kNewName};
  nlohmann::json picks;     // every place of the old name
  std::string chapter_ids;  // the chapters with places, as a JSON array
};

void run_sql(db::Connection& conn, const std::string& sql) {
  if (auto r = conn.exec(sql); !r) give_up(r.error().text());
}

// The card's name as the card save leaves it, with the index rebuilt.
void name_card(db::Connection& conn, std::int64_t card, std::string_view name) {
  run_sql(conn, "BEGIN IMMEDIATE");
  if (auto r = db::execute(conn, "UPDATE entities SET name = ?1 WHERE id = ?2", name, card); !r)
    give_up(r.error().text());
  if (auto r = mentions::rebuild_mention_index(conn); !r) give_up(r.error().text());
  run_sql(conn, "COMMIT");
}

// The card saved under its new name, then every place of its old one
// picked, as the preview lists them.
void pick_every_place(ThroughBook& b, int least_chapters) {
  name_card(b.book->conn(), b.card, b.to);
  auto preview = b.book->call(
      "rename_preview",
      {{"entityId", b.card}, {"from", b.from}, {"to", b.to}, {"limit", 1}, {"withPlaces", true}});
  b.picks = nlohmann::json::array();
  nlohmann::json ids = nlohmann::json::array();
  for (const auto& place : preview.at("places")) {
    const auto chapter = place.at(0).get<std::int64_t>();
    b.picks.push_back({{"chapterId", chapter}, {"start", place.at(1)}});
    if (ids.empty() || ids.back() != chapter) ids.push_back(chapter);
  }
  if (ids.size() < static_cast<std::size_t>(least_chapters)) give_up("too few chapters named");
  b.chapter_ids = ids.dump();
}

// The old name after the 3rd and the 10th full stop of ten chapters in
// eleven, after the 17th as well in every third; then the card saved under
// its new name, the texts still saying the old one.
ThroughBook make_through_book(bench::OpenedBench& book, int chapters) {
  auto& conn = book.conn();
  std::vector<std::pair<std::int64_t, std::string>> texts;
  if (auto r = db::for_each_row(
          conn, "SELECT id, content FROM chapters ORDER BY id",
          [&](const db::Statement& row) { texts.emplace_back(row.int64(0), row.text(1)); });
      !r)
    give_up("chapters unreadable");
  run_sql(conn, "BEGIN IMMEDIATE");
  const std::string stop = "。";
  for (auto& [id, text] : texts) {
    if (id % 11 == 0) continue;
    std::size_t at = 0;
    for (int n = 1; n <= 17; ++n) {
      at = text.find(stop, at);
      if (at == std::string::npos) break;
      at += stop.size();
      if (n == 3 || n == 10 || (n == 17 && id % 3 == 0)) text.insert(at, kOldName);
    }
    if (auto r = db::execute(conn, "UPDATE chapters SET content = ?1 WHERE id = ?2", text, id); !r)
      give_up(r.error().text());
  }
  if (auto r =
          db::execute(conn, "INSERT INTO entities (type, name) VALUES ('person', ?1)", kOldName);
      !r)
    give_up(r.error().text());
  ThroughBook out;
  out.book = &book;
  out.card = conn.last_insert_rowid();
  run_sql(conn, "COMMIT");
  pick_every_place(out, chapters * 9 / 10);
  return out;
}

ThroughBook& through_book(int chapters, const std::string& owner = "rename-through") {
  static std::map<std::string, ThroughBook> books;
  const std::string key = owner + std::to_string(chapters);
  auto found = books.find(key);
  if (found != books.end()) return found->second;
  auto& book = bench::own_opened_bench({chapters, 300, 1000, 2}, owner);
  return books.emplace(key, make_through_book(book, chapters)).first->second;
}

json::OrderedJson apply_through(ThroughBook& b) {
  return b.book->call("rename_apply",
                      {{"entityId", b.card}, {"from", b.from}, {"to", b.to}, {"picks", b.picks}});
}

// The undo gives the card its old name back; the next rename begins from
// the card saved under the new one again.
void undo_through(ThroughBook& b, const json::OrderedJson& applied) {
  auto undone = b.book->call("rename_undo", {{"undo", nlohmann::json(applied["undo"])}});
  if (undone["restored"] != applied["chapters"] || undone["nameRestored"] != true)
    give_up("the undo left chapters or the name");
}

void bare_replace(db::Connection& conn, const std::string& ids, std::string_view from,
                  std::string_view to) {
  run_sql(conn, "BEGIN IMMEDIATE");
  if (auto r = db::execute(conn,
                           "UPDATE chapters SET content = replace(content, ?1, ?2) "
                           "WHERE id IN (SELECT value FROM json_each(?3))",
                           from, to, ids);
      !r)
    give_up(r.error().text());
  run_sql(conn, "COMMIT");
}

// The floor measured beside each round, under the same load: the bare
// replace of the old name by the new one, then, untimed, back again.
double bare_replace_ms(ThroughBook& b) {
  auto& conn = b.book->conn();
  const bench::Stopwatch replacing;
  bare_replace(conn, b.chapter_ids, b.from, b.to);
  const double ms = replacing.wall_ms();
  bare_replace(conn, b.chapter_ids, b.to, b.from);
  return ms;
}

void count_places(benchmark::State& st, const json::OrderedJson& applied) {
  st.counters["chapters"] = applied["chapters"].get<double>();
  st.counters["places"] = applied["replaced"].get<double>();
}

// The rename's snapshots: none kept, or five per chapter, so that the
// rename prunes nothing or one a chapter.
void clear_rename_snapshots(db::Connection& conn) {
  run_sql(conn, "DELETE FROM snapshots WHERE reason = 'rename'");
}

void fill_rename_snapshots(ThroughBook& b) {
  auto& conn = b.book->conn();
  run_sql(conn, "BEGIN IMMEDIATE");
  clear_rename_snapshots(conn);
  for (int n = 0; n < rename::kRenameSnapshotsKept; ++n)
    if (auto r = db::execute(conn,
                             "INSERT INTO snapshots (chapter_id, content, script_lines, reason) "
                             "SELECT id, content, script_lines, 'rename' FROM chapters "
                             "WHERE id IN (SELECT value FROM json_each(?1)) ORDER BY id",
                             b.chapter_ids);
        !r)
      give_up(r.error().text());
  run_sql(conn, "COMMIT");
}

// The least a rename of a full book must write: per chapter the old text
// kept as a snapshot, the bare replace, and per chapter its oldest 'rename'
// snapshot deleted by id (the table has no index on its chapter, so the
// ids are looked up beforehand, untimed, and the floor does no search).
double bare_steady_ms(ThroughBook& b) {
  auto& conn = b.book->conn();
  std::vector<std::int64_t> chapters, oldest;
  if (auto r = db::for_each_row(conn,
                                "SELECT chapter_id, MIN(id) FROM snapshots WHERE reason = 'rename' "
                                "GROUP BY chapter_id ORDER BY chapter_id",
                                [&](const db::Statement& row) {
                                  chapters.push_back(row.int64(0));
                                  oldest.push_back(row.int64(1));
                                });
      !r)
    give_up(r.error().text());
  const bench::Stopwatch writing;
  run_sql(conn, "BEGIN IMMEDIATE");
  auto keep = conn.cached(
      "INSERT INTO snapshots (chapter_id, content, script_lines, reason) "
      "SELECT id, content, script_lines, 'rename' FROM chapters WHERE id = ?1");
  auto drop = conn.cached("DELETE FROM snapshots WHERE id = ?1");
  if (!keep || !drop) give_up("statements unprepared");
  for (const auto id : chapters) {
    keep->bind(1, id);
    if (auto r = keep->run(); !r) give_up(r.error().text());
  }
  if (auto r = db::execute(conn,
                           "UPDATE chapters SET content = replace(content, ?1, ?2) "
                           "WHERE id IN (SELECT value FROM json_each(?3))",
                           kOldName, kNewName, b.chapter_ids);
      !r)
    give_up(r.error().text());
  for (const auto id : oldest) {
    drop->bind(1, id);
    if (auto r = drop->run(); !r) give_up(r.error().text());
  }
  run_sql(conn, "COMMIT");
  const double ms = writing.wall_ms();
  bare_replace(conn, b.chapter_ids, kNewName, kOldName);
  return ms;
}

double median(std::vector<double> v) {
  std::ranges::sort(v);
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

constexpr int kRounds = 5;

// One rename through the book and its undo, untimed; returns the rename's ms.
double rename_round_ms(ThroughBook& b, json::OrderedJson& applied) {
  const bench::Stopwatch renaming;
  applied = apply_through(b);
  const double ms = renaming.wall_ms();
  undo_through(b, applied);
  name_card(b.book->conn(), b.card, b.to);
  return ms;
}

void report_rounds(benchmark::State& st, const std::vector<double>& subject,
                   const std::vector<double>& floor) {
  const auto [lo, hi] = std::ranges::minmax(subject);
  const auto [flo, fhi] = std::ranges::minmax(floor);
  st.counters["floor_ms"] = median(floor);
  st.counters["min_ms"] = lo;
  st.counters["max_ms"] = hi;
  st.counters["floor_min_ms"] = flo;
  st.counters["floor_max_ms"] = fhi;
}

// Chapters holding fewer than five 'rename' snapshots: the rename prunes
// nothing, and its floor is the bare replace. Rounds alternate floor and
// rename; each is timed by the median of its rounds.
void BM_RenameNoPrune(benchmark::State& st) {
  auto& b = through_book(static_cast<int>(st.range(0)));
  json::OrderedJson applied;
  for (auto _ : st) {
    std::vector<double> subject, floor;
    for (int round = 0; round < kRounds; ++round) {
      clear_rename_snapshots(b.book->conn());
      floor.push_back(bare_replace_ms(b));
      subject.push_back(rename_round_ms(b, applied));
    }
    st.SetIterationTime(median(subject) / 1e3);
    report_rounds(st, subject, floor);
  }
  count_places(st, applied);
}
BENCHMARK(BM_RenameNoPrune)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The steady state: every chapter already holds five 'rename' snapshots, so
// each rename keeps one more and prunes the oldest, as does its floor
// (bare_steady_ms). The bare replace alone is shown beside it.
void BM_RenameSteady(benchmark::State& st) {
  auto& b = through_book(static_cast<int>(st.range(0)));
  json::OrderedJson applied;
  fill_rename_snapshots(b);
  for (auto _ : st) {
    std::vector<double> subject, floor, bare;
    for (int round = 0; round < kRounds; ++round) {
      bare.push_back(bare_replace_ms(b));
      floor.push_back(bare_steady_ms(b));
      subject.push_back(rename_round_ms(b, applied));
    }
    st.SetIterationTime(median(subject) / 1e3);
    report_rounds(st, subject, floor);
    st.counters["bare_floor_ms"] = median(bare);
  }
  count_places(st, applied);
  clear_rename_snapshots(b.book->conn());
}
BENCHMARK(BM_RenameSteady)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_RenameUndoThroughBook(benchmark::State& st) {
  auto& b = through_book(static_cast<int>(st.range(0)));
  json::OrderedJson applied;
  double floor = 0, cpu = 0;
  for (auto _ : st) {
    st.PauseTiming();
    floor += bare_replace_ms(b);
    applied = apply_through(b);
    st.ResumeTiming();
    const bench::Stopwatch undoing;
    undo_through(b, applied);
    cpu += undoing.cpu_ms();
    st.PauseTiming();
    name_card(b.book->conn(), b.card, kNewName);
    st.ResumeTiming();
  }
  count_places(st, applied);
  st.counters["floor_ms"] = floor / static_cast<double>(st.iterations());
  st.counters["cpu_ms"] = cpu / static_cast<double>(st.iterations());
}
BENCHMARK(BM_RenameUndoThroughBook)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor of both: the same chapters' texts replaced by SQLite alone.
void BM_BareReplaceThroughBook(benchmark::State& st) {
  auto& b = through_book(static_cast<int>(st.range(0)));
  auto& conn = b.book->conn();
  for (auto _ : st) {
    bare_replace(conn, b.chapter_ids, kOldName, kNewName);
    st.PauseTiming();
    bare_replace(conn, b.chapter_ids, kNewName, kOldName);
    st.ResumeTiming();
  }
}
BENCHMARK(BM_BareReplaceThroughBook)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The card of the 2,000-chapter book of 500 cards renamed at every place of
// its name, against the bare replace of the same chapters beside each round.
void BM_RenameApplyLongBook(benchmark::State& st) {
  static ThroughBook b = [] {
    ThroughBook made;
    made.book = &bench::own_opened_bench({2000, 500}, "rename-long");
    made.card = 1;
    made.from = bench::card_names(500)[0];
    made.to = "新名";
    pick_every_place(made, 100);
    return made;
  }();
  json::OrderedJson applied;
  for (auto _ : st) {
    std::vector<double> subject, floor;
    for (int round = 0; round < kRounds; ++round) {
      clear_rename_snapshots(b.book->conn());
      floor.push_back(bare_replace_ms(b));
      subject.push_back(rename_round_ms(b, applied));
    }
    st.SetIterationTime(median(subject) / 1e3);
    report_rounds(st, subject, floor);
  }
  count_places(st, applied);
}
BENCHMARK(BM_RenameApplyLongBook)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

double file_mb(const std::filesystem::path& path) {
  return static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

// What four renames through the book and their undos leave in the file:
// each rename keeps the old text of every chapter it changes.
void BM_RenameGrowth(benchmark::State& st) {
  auto& b = through_book(static_cast<int>(st.range(0)), "rename-growth");
  const double before = file_mb(b.book->path);
  for (auto _ : st)
    for (int round = 0; round < 4; ++round) {
      undo_through(b, apply_through(b));
      name_card(b.book->conn(), b.card, kNewName);
    }
  auto free_pages = db::query_int64(b.book->conn(), "PRAGMA freelist_count");
  auto page_size = db::query_int64(b.book->conn(), "PRAGMA page_size");
  if (!free_pages || !*free_pages || !page_size || !*page_size) give_up("no page counts");
  st.counters["MB_before"] = before;
  st.counters["MB_after"] = file_mb(b.book->path);
  st.counters["MB_free"] = static_cast<double>(**free_pages * **page_size) / 1e6;
}
BENCHMARK(BM_RenameGrowth)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kCeilings[] = {
    bench::add_ceiling("BM_RenameApplyLongBook/iterations:1/manual_time",
                       "BM_RenameApplyLongBook/iterations:1/manual_time floor", 3),
    bench::add_ceiling("BM_RenamePreview/min_time:2.000/real_time",
                       "BM_MemmemPass/min_time:2.000/real_time", 3),
    bench::add_ceiling("BM_RenameUndoThroughBook/1000/iterations:3/real_time",
                       "BM_BareReplaceThroughBook/1000/iterations:3/real_time", 0),
    bench::add_ceiling("BM_RenameUndoThroughBook/10000/iterations:3/real_time",
                       "BM_BareReplaceThroughBook/10000/iterations:3/real_time", 0),
    bench::add_ceiling("BM_RenameNoPrune/1000/iterations:1/manual_time",
                       "BM_RenameNoPrune/1000/iterations:1/manual_time floor", 0),
    bench::add_ceiling("BM_RenameNoPrune/10000/iterations:1/manual_time",
                       "BM_RenameNoPrune/10000/iterations:1/manual_time floor", 3),
    bench::add_ceiling("BM_RenameSteady/1000/iterations:1/manual_time",
                       "BM_RenameSteady/1000/iterations:1/manual_time floor", 0),
    bench::add_ceiling("BM_RenameSteady/10000/iterations:1/manual_time",
                       "BM_RenameSteady/10000/iterations:1/manual_time floor", 3),
    bench::add_ceiling("BM_RenameSteady/10000/iterations:1/manual_time",
                       "BM_RenameSteady/10000/iterations:1/manual_time bare floor", 0),
    bench::add_ceiling("BM_RenameUndoThroughBook/1000/iterations:3/real_time",
                       "BM_RenameUndoThroughBook/1000/iterations:3/real_time floor", 0),
    bench::add_ceiling("BM_RenameUndoThroughBook/10000/iterations:3/real_time",
                       "BM_RenameUndoThroughBook/10000/iterations:3/real_time floor", 0),
};

}  // namespace
