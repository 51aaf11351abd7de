// The relation state of a whole book as the relations page asks for it: 100
// person cards, 1,000 scanned chapters and 3,000 (then 6,000) pieces of
// relation evidence between random pairs, a third of them offered for
// adoption so that each is checked against the cards, with a relation link
// for every tenth pair and some keyframes still waiting. Held to 2.2 times
// when the evidence doubles, and shown beside the bare read of the evidence.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/ceilings.h"
#include "db/sqlite.h"
#include "relations/state.h"
#include "relations/storage/scan_chapters.h"
#include "text/utf8.h"
#include "work/book_state.h"
#include "work/new_book.h"

namespace {

using namespace quillstead;

constexpr int kPeople = 100;
constexpr int kChapters = 1000;

struct StateBench {
  std::filesystem::path dir;
  db::Connection conn;
  std::vector<relations::ScanChapter> chapters;
  ~StateBench() {
    conn = {};
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void must(db::Result<void> r) {
  if (!r) std::abort();
}

std::unique_ptr<StateBench> make_bench(int evidence) {
  auto b = std::make_unique<StateBench>();
  b->dir = std::filesystem::temp_directory_path() /
           ("qs-relation-state-" + std::to_string(evidence) + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(b->dir);
  auto made = work::create_new_book_file(b->dir / "关系.dirad", "关系", [](db::Connection& c) {
    return work::seed_first_draft(c, false);
  });
  if (!made) std::abort();
  b->conn = std::move(made->conn);
  auto& conn = b->conn;
  must(conn.exec("BEGIN IMMEDIATE"));
  std::vector<std::string> names;
  for (int p = 1; p <= kPeople; ++p) {
    names.push_back("人物" + std::to_string(p));
    must(db::execute(conn, "INSERT INTO entities(id, type, name) VALUES (?1, 'person', ?2)",
                     std::int64_t{p}, names.back()));
  }
  auto first = db::query_int64(conn, "SELECT min(id) FROM chapters");
  if (!first || !*first) std::abort();
  must(db::execute(conn, "DELETE FROM chapters WHERE id <> ?1", **first));
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> person(0, kPeople - 1);
  const int per_chapter = evidence / kChapters;
  const char* labels[] = {"互不服气", "师徒", "盟友", "冷眼相对", "敌对", "朋友"};
  const char* overviews[] = {"state", "action", "inferred"};
  for (int c = 0; c < kChapters; ++c) {
    const std::int64_t id = c == 0 ? **first : 0;
    std::string text;
    std::vector<std::pair<int, int>> pairs;
    for (int e = 0; e < per_chapter; ++e) {
      int x = person(rng), y = person(rng);
      if (x == y) y = (y + 1) % kPeople;
      pairs.emplace_back(x, y);
      text += "这一段写" + names[x] + "与" + names[y] + "第" + std::to_string(c) + "回第" +
              std::to_string(e) + "次相见，两人说了许多话。";
    }
    text += "章末的闲笔，写天气和街市，足有一行。";
    std::int64_t chapter = id;
    if (id) {
      must(db::execute(conn, "UPDATE chapters SET content = ?1, sort = 0 WHERE id = ?2", text, id));
    } else {
      must(db::execute(
          conn, "INSERT INTO chapters(draft_id, title, sort, content) VALUES (1, ?1, ?2, ?3)",
          "第" + std::to_string(c + 1) + "章", std::int64_t{c}, text));
      chapter = conn.last_insert_rowid();
    }
    const std::string hash = relations::chapter_source_hash(text);
    must(db::execute(conn, "INSERT INTO relation_scan_chapters VALUES (?1, ?2)", chapter,
                     relations::scan_stamp_text(hash)));
    std::size_t from = 0;
    for (int e = 0; e < per_chapter; ++e) {
      const auto [x, y] = pairs[e];
      const std::string quote = names[x] + "与" + names[y] + "第" + std::to_string(c) + "回第" +
                                std::to_string(e) + "次相见";
      const auto at = text.find(quote, from);
      from = at + quote.size();
      const int k = (c * per_chapter + e);
      std::string payload = "{\"change\":{\"from\":{\"name\":\"" + names[x] +
                            "\",\"entityId\":" + std::to_string(x + 1) + "},\"to\":{\"name\":\"" +
                            names[y] + "\",\"entityId\":" + std::to_string(y + 1) +
                            "},\"label\":\"" + labels[k % 6] +
                            "\",\"kind\":\"interaction\",\"direction\":\"mutual\"},"
                            "\"relation_key\":null,\"overview\":\"" +
                            overviews[k % 3] + "\"";
      if (k % 3 == 0) payload += ",\"suggest_adoption\":true";
      if (k % 7 == 0) payload += ",\"affinity\":\"strained\"";
      payload += ",\"uncertain_reason\":";
      payload += k % 11 == 0 ? "\"两人身份还需核对\"}" : "null}";
      must(db::execute(
          conn,
          "INSERT INTO relation_observations(chapter_id, source_hash, start_offset, "
          "quote, payload) VALUES (?1, ?2, ?3, ?4, ?5)",
          chapter, hash,
          static_cast<std::int64_t>(text::utf16_length(std::string_view(text).substr(0, at))),
          quote, payload));
    }
  }
  for (int p = 0; p + 1 < kPeople; p += 10)
    must(db::execute(conn,
                     "INSERT INTO entity_links(entity_id, field, target_id, label, sort, affinity) "
                     "VALUES (?1, '关系', ?2, '旧识', 0, 'neutral')",
                     std::int64_t{p + 1}, std::int64_t{p + 2}));
  for (int p = 0; p < 20; ++p)
    must(db::execute(
        conn, "INSERT INTO relation_edits(actors, label) VALUES (?1, '路人')",
        "[{\"name\":\"" + names[p] + "\"},{\"name\":\"无名客" + std::to_string(p) + "\"}]"));
  must(conn.exec("COMMIT"));
  auto loaded = relations::load_scan_chapters(conn, 1);
  if (!loaded || loaded->size() != kChapters) std::abort();
  b->chapters = std::move(*loaded);
  return b;
}

StateBench& bench_of(int evidence) {
  static std::map<int, std::unique_ptr<StateBench>> made;
  auto& slot = made[evidence];
  if (!slot) slot = make_bench(evidence);
  return *slot;
}

// The floor: every evidence row with its chapter's text, nothing decided.
void BM_RelationEvidenceRead(benchmark::State& st) {
  auto& b = bench_of(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    std::size_t bytes = 0;
    must(db::for_each_row(
        b.conn,
        "SELECT o.id, o.chapter_id, o.source_hash, o.start_offset, o.quote, o.payload, "
        "o.decision, o.observed, length(c.content) FROM relation_observations o "
        "JOIN live_chapters c ON c.id = o.chapter_id ORDER BY o.start_offset, o.id",
        [&](const db::Statement& r) { bytes += r.text_view(5).size() + r.text_view(4).size(); }));
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_RelationEvidenceRead)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond);

void BM_RelationStateAsOf(benchmark::State& st) {
  auto& b = bench_of(static_cast<int>(st.range(0)));
  std::size_t pairs = 0, pending = 0;
  for (auto _ : st) {
    // As a command reads it: in one read transaction.
    auto tx = db::Transaction::begin_deferred(b.conn, db::Deferred::ReadOnly);
    if (!tx) std::abort();
    auto state = relations::relation_state_as_of(b.conn, b.chapters, std::nullopt, true, 1);
    if (!state) std::abort();
    tx->rollback();
    pairs = state->pairs.size();
    pending = state->pending.size();
    benchmark::DoNotOptimize(state);
  }
  st.counters["pairs"] = static_cast<double>(pairs);
  st.counters["pending"] = static_cast<double>(pending);
}
BENCHMARK(BM_RelationStateAsOf)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kDoubledCeiling =
    bench::add_ceiling("BM_RelationStateAsOf/6000", "BM_RelationStateAsOf/3000", 2.2);
[[maybe_unused]] const int kFloorShown =
    bench::add_ceiling("BM_RelationStateAsOf/3000", "BM_RelationEvidenceRead/3000", 0);

}  // namespace
