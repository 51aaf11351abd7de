// Saving one card through "save_entity" as the card editor sends it (guards,
// seen links, expected fields), end to end in process: a person with 30 text
// fields and 20 links in a book of 2,000 chapters and 500 cards, each save
// changing the notes and one field value, against a bare UPDATE of the
// card's row in the same book.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "db/sqlite.h"

namespace {

using namespace quillstead;

constexpr int kFields = 30;
constexpr int kLinks = 20;

bench::OpenedBench& book() { return bench::opened_bench({2000, 500}); }

// The card the saves write, filled once: the first person, linked to the
// next twenty people.
std::int64_t filled_card() {
  static const std::int64_t id = [] {
    auto& conn = book().conn();
    auto first = db::query_int64(conn, "SELECT min(id) FROM entities WHERE type='person'");
    if (!first || !*first) std::abort();
    const std::int64_t card = **first;
    std::string sql = "BEGIN;";
    for (int i = 0; i < kFields; ++i)
      sql += "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES (" + std::to_string(card) +
             ",'资料" + std::to_string(i) + "','值" + std::to_string(i) + "'," + std::to_string(i) +
             ");";
    sql += "INSERT INTO entity_links(entity_id,field,target_id,label,sort) SELECT " +
           std::to_string(card) +
           ",'关系',id,'旧识',id FROM entities WHERE type='person' AND id<>" +
           std::to_string(card) + " ORDER BY id LIMIT " + std::to_string(kLinks) + ";COMMIT;";
    if (!conn.exec(sql)) std::abort();
    return card;
  }();
  return id;
}

void BM_SaveEntity(benchmark::State& st) {
  auto& b = book();
  const std::int64_t card = filled_card();
  nlohmann::json seen = nlohmann::json::parse(b.call("get_entity", {{"entityId", card}}).dump());
  if (seen["fields"].size() != kFields || seen["links"].size() != kLinks) std::abort();
  bool flip = false;
  for (auto _ : st) {
    flip = !flip;
    nlohmann::json entity = seen;
    entity["notes"] = flip ? "甲" : "乙";
    entity["fields"][kFields / 2]["value"] = flip ? "改" : "值";
    entity["seenLinks"] = seen["links"];
    auto saved = b.call("save_entity", {{"entityId", card},
                                        {"entity", std::move(entity)},
                                        {"draftId", 1},
                                        {"expectedFields", seen["fields"]}});
    st.PauseTiming();
    seen = nlohmann::json::parse(saved.dump());
    st.ResumeTiming();
  }
}
BENCHMARK(BM_SaveEntity)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the card's own row written, nothing else.
void BM_BareUpdateOfTheCard(benchmark::State& st) {
  auto& b = book();
  const std::int64_t card = filled_card();
  bool flip = false;
  for (auto _ : st) {
    flip = !flip;
    if (!db::execute(b.conn(), "UPDATE entities SET notes = ?1 WHERE id = ?2",
                     std::string_view(flip ? "甲" : "乙"), card)) {
      st.SkipWithError("update failed");
      return;
    }
  }
}
BENCHMARK(BM_BareUpdateOfTheCard)->Unit(benchmark::kMillisecond)->UseRealTime();

// The save is meant to take under 3 ms; the floor, one committed UPDATE, is
// mostly the file sync both pay (about 1.8 ms against 1.4 ms when measured).
[[maybe_unused]] const int kCeilings[] = {
    bench::add_ceiling("BM_SaveEntity/real_time", "BM_BareUpdateOfTheCard/real_time", 3),
};

}  // namespace
