// A card's names changing in books of 1,000 and 10,000 chapters of 1,000
// characters with 300 person cards of two aliases each, all named in the
// text: a card created under a name the text never holds, a named card
// renamed and a named card deleted, each through its command, against a
// plain scan of all text for the card's strings (name, aliases, the new
// name). And the whole mention rebuild against reading all text once,
// measured in the same rounds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "db/sqlite.h"
#include "mentions/mentions.h"

namespace {

using namespace quillstead;

constexpr int kCards = 300;
constexpr char kUnseenName[] = "未见之名";
constexpr char kNewName[] = "改名后";

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "card names bench: %s\n", why.c_str());
  std::abort();
}

bench::OpenedBench& book(const benchmark::State& st) {
  return bench::opened_bench({static_cast<int>(st.range(0)), kCards, 1000, 2});
}

// The card renamed and deleted: one in the middle of the list.
std::int64_t named_card(bench::OpenedBench& b) {
  auto id = db::query_int64(b.conn(), "SELECT id FROM entities WHERE name = ?1",
                            bench::card_names(kCards)[kCards / 2]);
  if (!id || !*id) give_up("no card in the middle");
  return **id;
}

// The strings a change of `count` of them looks for: the unseen name alone;
// the named card's name and aliases; those and the new name.
std::vector<std::string> strings_of(bench::OpenedBench& b, std::int64_t count) {
  if (count == 1) return {kUnseenName};
  std::vector<std::string> out;
  auto walked = db::for_each_row(
      b.conn(),
      "SELECT name FROM entities WHERE id = ?1 UNION ALL "
      "SELECT alias FROM entity_aliases WHERE entity_id = ?1",
      [&](const db::Statement& r) { out.push_back(r.text(0)); }, named_card(b));
  if (!walked || out.size() != 3) give_up("the named card has not two aliases");
  if (count == 4) out.emplace_back(kNewName);
  return out;
}

// The floor: how many chapters hold any of the strings, by SQL's instr.
void BM_ScanTextForNames(benchmark::State& st) {
  auto& b = book(st);
  const auto strings = strings_of(b, st.range(1));
  std::string sql = "SELECT count(*) FROM chapters WHERE ";
  for (std::size_t i = 0; i < strings.size(); ++i)
    sql += (i ? " OR " : "") + std::string("instr(content, ?") + std::to_string(i + 1) + ")";
  std::int64_t found = 0;
  for (auto _ : st) {
    auto q = b.conn().prepare(sql);
    if (!q) give_up(q.error().data());
    for (std::size_t i = 0; i < strings.size(); ++i)
      q->bind(static_cast<int>(i + 1), std::string_view(strings[i]));
    if (!q->step().value_or(false)) give_up("no count");
    found = q->int64(0);
  }
  st.counters["chapters"] = static_cast<double>(found);
}
BENCHMARK(BM_ScanTextForNames)
    ->Args({1000, 1})
    ->Args({1000, 3})
    ->Args({1000, 4})
    ->Args({10000, 1})
    ->Args({10000, 3})
    ->Args({10000, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CreateCardNamedNowhere(benchmark::State& st) {
  auto& b = book(st);
  for (auto _ : st) {
    const auto card = b.call("create_entity", {{"kind", "person"}, {"name", kUnseenName}});
    st.PauseTiming();
    // Gone again without a trace, so every round creates the same card.
    if (!db::execute(b.conn(), "DELETE FROM entities WHERE id = ?1",
                     card["id"].get<std::int64_t>()))
      give_up("the created card stays");
    st.ResumeTiming();
  }
}
BENCHMARK(BM_CreateCardNamedNowhere)
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The card's name goes to one the text never holds and back, in turn.
void BM_RenameNamedCard(benchmark::State& st) {
  auto& b = book(st);
  const std::int64_t card = named_card(b);
  const auto old_name = bench::card_names(kCards)[kCards / 2];
  nlohmann::json seen = nlohmann::json::parse(b.call("get_entity", {{"entityId", card}}).dump());
  bool flip = false;
  for (auto _ : st) {
    flip = !flip;
    nlohmann::json entity = seen;
    entity["name"] = flip ? kNewName : old_name;
    auto saved =
        b.call("save_entity", {{"entityId", card}, {"entity", std::move(entity)}, {"draftId", 1}});
    st.PauseTiming();
    seen = nlohmann::json::parse(saved.dump());
    st.ResumeTiming();
  }
  if (flip)
    b.call("save_entity", {{"entityId", card},
                           {"entity",
                            [&] {
                              auto e = seen;
                              e["name"] = old_name;
                              return e;
                            }()},
                           {"draftId", 1}});
}
BENCHMARK(BM_RenameNamedCard)
    ->Args({1000, 4})
    ->Args({10000, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DeleteNamedCard(benchmark::State& st) {
  auto& b = book(st);
  const std::int64_t card = named_card(b);
  for (auto _ : st) {
    b.call("delete_entity", {{"entityId", card}});
    st.PauseTiming();
    b.call("restore_entity", {{"entityId", card}});
    st.ResumeTiming();
  }
}
BENCHMARK(BM_DeleteNamedCard)
    ->Args({1000, 3})
    ->Args({10000, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Every chapter's text read once; answers its bytes.
std::size_t read_all_text(db::Connection& conn) {
  std::size_t bytes = 0;
  auto walked =
      db::for_each_row(conn, "SELECT id, content FROM chapters", [&](const db::Statement& r) {
        benchmark::DoNotOptimize(r.int64(0));
        bytes += r.text_view(1).size();
      });
  if (!walked) give_up("read failed");
  return bytes;
}

// The floor of the whole rebuild: every chapter's text read once.
void BM_ReadAllText(benchmark::State& st) {
  auto& b = book(st);
  std::size_t bytes = 0;
  for (auto _ : st) bytes = read_all_text(b.conn());
  st.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ReadAllText)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// In one committed transaction that has written nothing before, as a
// repair runs it. Each round first reads all text once, its floor, so that
// both are measured under the same load; the CPU time of all threads is
// shown beside the wall time of both.
void BM_RebuildWholeIndex(benchmark::State& st) {
  auto& b = book(st);
  double floor = 0, floor_cpu = 0, cpu = 0;
  for (auto _ : st) {
    st.PauseTiming();
    const bench::Stopwatch reading;
    benchmark::DoNotOptimize(read_all_text(b.conn()));
    floor += reading.wall_ms();
    floor_cpu += reading.cpu_ms();
    st.ResumeTiming();
    const bench::Stopwatch rebuilding;
    auto tx = db::Transaction::begin(b.conn());
    auto read = tx ? mentions::rebuild_mention_index(b.conn(), b.conn().change_mark())
                   : std::unexpected(tx.error());
    if (!read || !tx->commit()) give_up("rebuild");
    cpu += rebuilding.cpu_ms();
    st.counters["readers"] = static_cast<double>(*read);
  }
  const auto n = static_cast<double>(st.iterations());
  st.counters["floor_ms"] = floor / n;
  st.counters["floor_cpu_ms"] = floor_cpu / n;
  st.counters["cpu_ms"] = cpu / n;
}
BENCHMARK(BM_RebuildWholeIndex)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same on the caller's connection alone, as after other writes of its
// transaction, for scale.
void BM_RebuildWholeIndexOnOneConnection(benchmark::State& st) {
  auto& b = book(st);
  for (auto _ : st) {
    auto tx = db::Transaction::begin(b.conn());
    if (!tx || !mentions::rebuild_mention_index(b.conn()) || !tx->commit()) give_up("rebuild");
  }
}
BENCHMARK(BM_RebuildWholeIndexOnOneConnection)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The other way to rebuild, for scale: the table emptied and every hit
// inserted again through one prepared statement, in one committed
// transaction. It leaves the same rows under other rowids, and costs many
// times the comparison that writes only what differs.
void BM_ReplaceWholeIndex(benchmark::State& st) {
  auto& b = book(st);
  auto& conn = b.conn();
  auto entities = mentions::load_mention_entities(conn);
  if (!entities) give_up("cards unreadable");
  const auto matcher = mentions::build_mention_matcher(*entities);
  std::int64_t rows = 0;
  std::vector<mentions::MentionHit> hits;
  for (auto _ : st) {
    auto tx = db::Transaction::begin(conn);
    if (!tx || !conn.exec("DELETE FROM mentions")) give_up("delete");
    auto insert = conn.cached(
        "INSERT INTO mentions (entity_id, chapter_id, start_offset, end_offset) "
        "VALUES (?1, ?2, ?3, ?4)");
    if (!insert) give_up("insert");
    rows = 0;
    const auto index = [&](const db::Statement& r) -> std::expected<void, AppError> {
      mentions::match_mentions_into(matcher, r.text_view(1), hits);
      for (const auto& h : hits) {
        insert->bind(1, h.entity_id)
            .bind(2, r.int64(0))
            .bind(3, static_cast<std::int64_t>(h.start))
            .bind(4, static_cast<std::int64_t>(h.end));
        if (auto ran = insert->run(); !ran) return ran;
        ++rows;
      }
      return {};
    };
    if (!db::for_each_row(conn, "SELECT id, content FROM chapters ORDER BY id", index) ||
        !tx->commit())
      give_up("replace");
  }
  st.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ReplaceWholeIndex)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Every stored row read back once in table order, the columns a rebuild
// compares, a step per row, for scale.
void BM_ReadStoredRows(benchmark::State& st) {
  auto& b = book(st);
  std::int64_t rows = 0;
  for (auto _ : st) {
    rows = 0;
    auto walked = db::for_each_row(
        b.conn(), "SELECT chapter_id, entity_id, start_offset, end_offset FROM mentions",
        [&](const db::Statement& r) {
          benchmark::DoNotOptimize(r.int64(0) + r.int64(1) + r.int64(2) + r.int64(3));
          ++rows;
        });
    if (!walked) give_up("read failed");
  }
  st.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ReadStoredRows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same rows gathered inside SQLite, as the rebuild reads them.
void BM_GatherStoredRows(benchmark::State& st) {
  auto& b = book(st);
  std::vector<std::int64_t> values;
  for (auto _ : st) {
    values.clear();
    if (!db::append_int_rows(b.conn(),
                             "SELECT qs_int_rows(?1, chapter_id, entity_id, start_offset, "
                             "end_offset) FROM mentions",
                             values))
      give_up("read failed");
    benchmark::DoNotOptimize(values.data());
  }
  st.counters["rows"] = static_cast<double>(values.size() / 4);
}
BENCHMARK(BM_GatherStoredRows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The matcher alone over the same texts held in memory, for scale.
void BM_MatcherOverAllText(benchmark::State& st) {
  auto& b = book(st);
  std::vector<std::string> texts;
  auto walked = db::for_each_row(b.conn(), "SELECT content FROM chapters",
                                 [&](const db::Statement& r) { texts.push_back(r.text(0)); });
  auto entities = mentions::load_mention_entities(b.conn());
  if (!walked || !entities) give_up("read failed");
  const auto matcher = mentions::build_mention_matcher(*entities);
  std::size_t hits = 0;
  std::size_t bytes = 0;
  for (const auto& t : texts) bytes += t.size();
  for (auto _ : st) {
    hits = 0;
    for (const auto& t : texts) hits += mentions::match_mentions_core(matcher, t).size();
    benchmark::DoNotOptimize(hits);
  }
  st.counters["rows"] = static_cast<double>(hits);
  st.SetBytesProcessed(static_cast<std::int64_t>(bytes) * st.iterations());
}
BENCHMARK(BM_MatcherOverAllText)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

[[maybe_unused]] const int kCeilings[] = {
    bench::add_ceiling("BM_CreateCardNamedNowhere/1000/1/real_time",
                       "BM_ScanTextForNames/1000/1/real_time", 0),
    bench::add_ceiling("BM_CreateCardNamedNowhere/10000/1/real_time",
                       "BM_ScanTextForNames/10000/1/real_time", 2),
    bench::add_ceiling("BM_RenameNamedCard/1000/4/real_time",
                       "BM_ScanTextForNames/1000/4/real_time", 0),
    bench::add_ceiling("BM_RenameNamedCard/10000/4/real_time",
                       "BM_ScanTextForNames/10000/4/real_time", 2),
    bench::add_ceiling("BM_DeleteNamedCard/1000/3/real_time",
                       "BM_ScanTextForNames/1000/3/real_time", 0),
    bench::add_ceiling("BM_DeleteNamedCard/10000/3/real_time",
                       "BM_ScanTextForNames/10000/3/real_time", 2),
    bench::add_ceiling("BM_RebuildWholeIndex/1000/real_time", "BM_ReadAllText/1000/real_time", 0),
    bench::add_ceiling("BM_RebuildWholeIndex/10000/real_time", "BM_ReadAllText/10000/real_time", 0),
    bench::add_ceiling("BM_RebuildWholeIndex/1000/real_time",
                       "BM_RebuildWholeIndex/1000/real_time floor", 0),
    bench::add_ceiling("BM_RebuildWholeIndex/10000/real_time",
                       "BM_RebuildWholeIndex/10000/real_time floor", 3),
    bench::add_ceiling("BM_RebuildWholeIndexOnOneConnection/1000/real_time",
                       "BM_ReadAllText/1000/real_time", 0),
    bench::add_ceiling("BM_RebuildWholeIndexOnOneConnection/10000/real_time",
                       "BM_ReadAllText/10000/real_time", 0),
    bench::add_ceiling("BM_ReadStoredRows/1000/real_time", "BM_ReadAllText/1000/real_time", 0),
    bench::add_ceiling("BM_ReadStoredRows/10000/real_time", "BM_ReadAllText/10000/real_time", 0),
    bench::add_ceiling("BM_ReplaceWholeIndex/10000/real_time", "BM_ReadAllText/10000/real_time", 0),
    bench::add_ceiling("BM_GatherStoredRows/10000/real_time", "BM_ReadAllText/10000/real_time", 0),
    bench::add_ceiling("BM_MatcherOverAllText/10000/real_time", "BM_ReadAllText/10000/real_time",
                       0),
};

}  // namespace
