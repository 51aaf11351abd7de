// The lore sync on real files: a novel of N person cards (10 field values and
// 4 links each) with a story weave of 2,000 events, copied into an empty
// screenplay draft against plain INSERTs of the same rows (meant to stay
// within 3×); a second sync that finds nothing to add against reading both
// snapshots (within 1.5×, and within 2.2× of itself when the cards double);
// the setting signature against bare SELECTs of its fourteen tables (within
// 1.5×). The ratios are printed, not enforced.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/ceilings.h"
#include "db/sqlite.h"
#include "lore_sync/sync.h"
#include "script/conversion_undo.h"
#include "weave/store.h"
#include "work/new_book.h"

namespace {

using namespace quillstead;
namespace fs = std::filesystem;

// Setup runs outside the timed loops, where there may be no benchmark state to mark as failed, so
// a failure ends the whole process. The precision in the format prints exactly `what.size()`
// bytes, since a string_view need not end in a NUL.
[[noreturn]] void fail_setup(std::string_view what) {
  std::fprintf(stderr, "lore sync bench setup failed: %.*s\n", static_cast<int>(what.size()),
               what.data());
  std::abort();
}

// Shared by `novel_rows_sql` and the insert floor, so a changed count changes both sides of the
// ratio alike. With 500 cards they give 5,000 field rows and 2,000 link rows.
constexpr int kValues = 10;
constexpr int kLinks = 4;
constexpr int kFacts = 2000;

// Made once per process on first use. The process id keeps concurrent runs apart, and whatever an
// earlier process with the same id left there is wiped first.
fs::path bench_dir() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("qs-lore-sync-bench-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Deletes what is at `path` first, because `empty_draft` asks for the same path on every iteration
// and must get a fresh book each time.
db::Connection new_book(const fs::path& path, bool script) {
  fs::remove(path);
  auto made = work::create_new_book_file(
      path, "书", [script](db::Connection& c) { return work::seed_first_draft(c, script); });
  if (!made) fail_setup(made.error().data());
  return std::move(made->conn);
}

// Returns one script with its own BEGIN and COMMIT, so it must be run outside any open
// transaction. All cards go in before any link, since links point forward to cards with higher
// ids.
std::string novel_rows_sql(int cards) {
  std::string sql = "BEGIN;";
  for (int c = 1; c <= cards; ++c) {
    std::string id = std::to_string(c);
    sql += "INSERT INTO entities(id,type,name) VALUES(" + id + ",'person','人物" + id + "');";
  }
  for (int c = 1; c <= cards; ++c) {
    std::string id = std::to_string(c);
    for (int v = 0; v < kValues; ++v)
      sql += "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES(" + id + ",'资料" +
             std::to_string(v) + "','值" + std::to_string(v) + "'," + std::to_string(v) + ");";
    // Card c links to the next four, wrapping at the end: of 500 cards, card 499 links to 500, 1,
    // 2 and 3. No card links to itself as long as `cards` is greater than `kLinks`.
    for (int l = 1; l <= kLinks; ++l)
      sql += "INSERT INTO entity_links(entity_id,field,target_id,label,sort) VALUES(" + id +
             ",'关系'," + std::to_string((c + l - 1) % cards + 1) + ",'旧识'," + std::to_string(l) +
             ");";
  }
  return sql + "COMMIT;";
}

// All facts sit on the single track and never overlap: fact 3 runs from 180 to 210 and fact 4
// starts at 240.
weave::Document weave_of_facts() {
  weave::Document doc;
  doc.tracks = {{"t1", "主线", 0, false}};
  for (int i = 0; i < kFacts; ++i) {
    weave::Fact f;
    f.id = "e" + std::to_string(i);
    f.title = "事件" + std::to_string(i);
    f.track = "t1";
    f.start = i * 60;
    f.end = i * 60 + 30;
    f.start_clock = f.end_clock = true;
    doc.facts.push_back(std::move(f));
  }
  return doc;
}

// What the benchmarks of one card count share. `snapshot` is read once and feeds the first sync,
// while `novel` stays open so the second-sync pair can read it afresh on each iteration.
struct SyncBench {
  db::Connection novel;
  lore_sync::LoreSnapshot snapshot;
  std::string rows_sql;
  std::string weave_text;
  std::int64_t draft_id = 0;
};

// Builds the novel on the first call for a card count and returns the same one afterwards.
// Benchmarks call it before their loops, so the building is not timed. A half-built slot is never
// handed out, because each failure aborts.
SyncBench& bench_for(int cards) {
  static std::map<int, std::unique_ptr<SyncBench>> made;
  auto& slot = made[cards];
  if (slot) return *slot;
  slot = std::make_unique<SyncBench>();
  slot->novel = new_book(bench_dir() / ("小说" + std::to_string(cards) + ".dirad"), false);
  slot->rows_sql = novel_rows_sql(cards);
  if (auto r = slot->novel.exec(slot->rows_sql); !r) fail_setup(r.error().data());
  // Begun only now, as the script above opened and committed its own transaction and SQLite does
  // not nest BEGIN.
  auto tx = db::Transaction::begin(slot->novel);
  if (!tx) fail_setup("begin");
  if (auto r = weave::save_story_weave(slot->novel, 0, weave_of_facts(), true); !r)
    fail_setup(r.error().data());
  if (!tx->commit()) fail_setup("commit");
  // Read back from the table so that the floor inserts the very text the novel holds. The outer
  // test catches a failed read, the inner one a missing row.
  auto text = db::query_one(slot->novel, "SELECT document FROM story_weave",
                            [](const db::Statement& r) { return r.text(0); });
  if (!text || !*text) fail_setup("weave row");
  slot->weave_text = std::move(**text);
  auto snapshot = lore_sync::load_lore_snapshot(slot->novel, 0);
  if (!snapshot) fail_setup(snapshot.error().data());
  // A snapshot short of cards would make the sync look cheaper than its floor, which always
  // inserts the full count.
  if (snapshot->cards.size() != static_cast<std::size_t>(cards)) fail_setup("card count");
  slot->snapshot = std::move(*snapshot);
  return *slot;
}

// The file name depends only on the card count, so each call replaces the draft made by the
// previous call with that count.
db::Connection empty_draft(int cards, std::int64_t& draft_id) {
  auto conn = new_book(bench_dir() / ("剧本" + std::to_string(cards) + ".dirad"), true);
  auto id = db::query_int64(conn, "SELECT id FROM drafts WHERE kind='script'");
  if (!id || !*id) fail_setup("draft id");
  draft_id = **id;
  return conn;
}

// One transaction per sync, as in the insert floor, so both pay for a single commit. A failure
// marks the run as an error; the reporter in main.cpp keeps no time for such a run.
void sync_once(db::Connection& draft, std::int64_t draft_id, const lore_sync::LoreSnapshot& novel,
               benchmark::State& st) {
  auto tx = db::Transaction::begin(draft);
  if (!tx) return st.SkipWithError("begin failed");
  if (!lore_sync::sync_lore(draft, draft_id, novel)) return st.SkipWithError("sync failed");
  if (!tx->commit()) st.SkipWithError("commit failed");
}

void BM_SyncLoreIntoEmptyDraft(benchmark::State& st) {
  auto& b = bench_for(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    // Making the book file is left out of the time. Closing it is not: `draft` goes out of scope
    // at the end of the body with the clock running, here and in the floor alike.
    st.PauseTiming();
    std::int64_t draft_id = 0;
    auto draft = empty_draft(static_cast<int>(st.range(0)), draft_id);
    st.ResumeTiming();
    sync_once(draft, draft_id, b.snapshot, st);
  }
}
BENCHMARK(BM_SyncLoreIntoEmptyDraft)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same cards, values and links, and the weave row, inserted
// as they are through prepared statements, in one transaction.
void BM_SyncLoreIntoEmptyDraft_floor(benchmark::State& st) {
  const int cards = static_cast<int>(st.range(0));
  auto& b = bench_for(cards);
  for (auto _ : st) {
    st.PauseTiming();
    std::int64_t draft_id = 0;
    auto draft = empty_draft(cards, draft_id);
    st.ResumeTiming();
    auto tx = db::Transaction::begin(draft);
    if (!tx) return st.SkipWithError("begin failed");
    // The first failed insert clears `ok`, which ends every loop below and skips the commit.
    bool ok = true;
    for (int c = 1; c <= cards && ok; ++c)
      ok = db::execute(draft, "INSERT INTO entities(id,type,name) VALUES(?1,'person',?2)",
                       std::int64_t{c}, "人物" + std::to_string(c))
               .has_value();
    // The values and the link formula must stay the same as in `novel_rows_sql`, or the two sides
    // no longer write the same rows.
    for (int c = 1; c <= cards && ok; ++c) {
      for (int v = 0; v < kValues && ok; ++v)
        ok = db::execute(draft,
                         "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES(?1,?2,?3,?4)",
                         std::int64_t{c}, "资料" + std::to_string(v), "值" + std::to_string(v),
                         std::int64_t{v})
                 .has_value();
      for (int l = 1; l <= kLinks && ok; ++l)
        ok = db::execute(draft,
                         "INSERT INTO entity_links(entity_id,field,target_id,label,sort) "
                         "VALUES(?1,'关系',?2,'旧识',?3)",
                         std::int64_t{c}, std::int64_t{(c + l - 1) % cards + 1}, std::int64_t{l})
                 .has_value();
    }
    ok = ok && db::execute(draft, "INSERT INTO story_weave(id,revision,document) VALUES(1,1,?1)",
                           b.weave_text)
                   .has_value();
    if (!ok || !tx->commit()) st.SkipWithError("insert failed");
  }
}
BENCHMARK(BM_SyncLoreIntoEmptyDraft_floor)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps one synced draft open per card count; map nodes do not move, so the returned reference
// outlives later additions. Its file has the path that `empty_draft` deletes and remakes, so the
// benchmarks calling that in their loops are registered, and by default run, before those that use
// this draft.
db::Connection& synced_draft(int cards, std::int64_t& draft_id) {
  static std::map<int, std::pair<db::Connection, std::int64_t>> made;
  auto it = made.find(cards);
  if (it == made.end()) {
    std::int64_t id = 0;
    auto conn = empty_draft(cards, id);
    auto tx = db::Transaction::begin(conn);
    if (!tx) fail_setup("begin");
    if (auto r = lore_sync::sync_lore(conn, id, bench_for(cards).snapshot); !r)
      fail_setup(r.error().data());
    if (!tx->commit()) fail_setup("commit");
    it = made.emplace(cards, std::make_pair(std::move(conn), id)).first;
  }
  draft_id = it->second.second;
  return it->second.first;
}

// As a caller does it: the novel read, then a sync that adds nothing.
void BM_SecondSync(benchmark::State& st) {
  // The draft already holds everything from this novel, so each iteration finds the same state and
  // repeats the same work, including an opened and committed transaction.
  const int cards = static_cast<int>(st.range(0));
  auto& b = bench_for(cards);
  std::int64_t draft_id = 0;
  auto& draft = synced_draft(cards, draft_id);
  for (auto _ : st) {
    auto novel = lore_sync::load_lore_snapshot(b.novel, 0);
    if (!novel) return st.SkipWithError("novel read failed");
    sync_once(draft, draft_id, *novel, st);
  }
}
// The 1,000-card run is there to be divided by the 500-card one: work that grows linearly gives
// about 2, quadratic work would tend towards 4.
BENCHMARK(BM_SecondSync)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: both snapshots read, nothing compared or written.
void BM_SecondSync_floor(benchmark::State& st) {
  const int cards = static_cast<int>(st.range(0));
  auto& b = bench_for(cards);
  std::int64_t draft_id = 0;
  auto& draft = synced_draft(cards, draft_id);
  for (auto _ : st) {
    auto novel = lore_sync::load_lore_snapshot(b.novel, 0);
    // The origins come first because `cards_for_sync` takes them as input.
    auto origins = lore_sync::entity_origin_map(draft, false);
    if (!novel || !origins) return st.SkipWithError("read failed");
    auto ours = lore_sync::cards_for_sync(draft, draft_id, 0, *origins);
    if (!ours) return st.SkipWithError("read failed");
    benchmark::DoNotOptimize(ours->cards.size());
  }
}
BENCHMARK(BM_SecondSync_floor)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SettingSignature(benchmark::State& st) {
  std::int64_t draft_id = 0;
  // Uses the draft after its sync, so the tables hold the cards and the weave instead of being
  // nearly empty.
  auto& draft = synced_draft(500, draft_id);
  for (auto _ : st)
    if (!script::setting_tables_signature(draft, false)) return st.SkipWithError("failed");
}
BENCHMARK(BM_SettingSignature)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: every row of the fourteen tables stepped through, each column read.
void BM_SettingSignature_floor(benchmark::State& st) {
  std::int64_t draft_id = 0;
  auto& draft = synced_draft(500, draft_id);
  for (auto _ : st) {
    std::size_t bytes = 0;
    for (const auto& table : script::setting_tables()) {
      // A table name cannot be a bound parameter, so it is joined into the text. The `main.`
      // prefix keeps a temporary table of the same name from being read instead.
      auto stmt = draft.prepare("SELECT * FROM main." + table);
      if (!stmt) return st.SkipWithError("prepare failed");
      auto walked = db::for_each_row(*stmt, [&](const db::Statement& row) {
        for (int i = 0; i < row.column_count(); ++i) bytes += row.text_view(i).size();
      });
      if (!walked) return st.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_SettingSignature_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// Registered during static initialisation, before main runs. The names must match the reported
// ones exactly, with "/500" from `Arg` and "/real_time" from `UseRealTime`; a pair with an unknown
// name is left out of the table without a message. A limit of 0 makes `print_ratios` write "shown"
// and leaves the exit status alone.
[[maybe_unused]] const int kCeilings[] = {
    bench::add_ceiling("BM_SyncLoreIntoEmptyDraft/500/real_time",
                       "BM_SyncLoreIntoEmptyDraft_floor/500/real_time", 0),
    bench::add_ceiling("BM_SecondSync/500/real_time", "BM_SecondSync_floor/500/real_time", 0),
    bench::add_ceiling("BM_SecondSync/1000/real_time", "BM_SecondSync/500/real_time", 0),
    bench::add_ceiling("BM_SettingSignature/real_time", "BM_SettingSignature_floor/real_time", 0),
};

}  // namespace
