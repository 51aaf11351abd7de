// The world board's two heavy calls, end to end in process. world_save of a
// document of about 5 and 10 MB (rivers of many points and kept looks of
// full road sets), each save moving one point, against the bare strict parse
// of the same text and its SHA-256, and against writing the document's row
// alone; the same saves answered with the stamps alone, as the page asks for
// them; and world_read for the editor in a book
// of 5,000 cards against list_entities of the same book. Also the sweep of
// unnamed pictures that opening a book runs, over a 10 MB document with five
// pictures, against the strict parse of that document. And world_read for
// the editor of a stored board of about 5 and 10 MB against reading its row
// and writing its bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "json/canonical.h"
#include "json/parse.h"
#include "text/digest.h"
#include "world/world_images.h"

namespace {

using namespace quillstead;
using J = nlohmann::json;

J points(int n, int salt) {
  J out = J::array();
  for (int i = 0; i < n; ++i)
    out.push_back({(i * 7 + salt) % 1000 + 0.125, (i * 13 + salt) % 640 + 0.5});
  return out;
}

// Four kept looks of 300 routes each, on top of 300 rivers, all of `n` points.
J big_document(int n) {
  constexpr int versions = 4;
  J doc = {{"version", 4},
           {"map",
            {{"width", 1000},
             {"height", 640},
             {"base",
              {{"kind", "drawn"},
               {"style", "sketch"},
               {"seed", 1},
               {"imageId", nullptr},
               {"frame", nullptr},
               {"opacity", 1}}},
             {"icons", J::array()}}},
           {"eras", J::array({{{"id", "e1"}, {"title", "开始"}, {"weaveFactIds", J::array()}}})},
           {"ties", J::array()},
           {"features", J::array()},
           {"versions", J::array()}};
  for (int i = 0; i < 300; ++i)
    doc["features"].push_back({{"id", "f" + std::to_string(i)},
                               {"shape", "line"},
                               {"role", "river"},
                               {"points", points(n, i)},
                               {"name", ""},
                               {"since", "e1"}});
  for (int v = 0; v < versions; ++v) {
    J routes = J::array();
    for (int r = 0; r < 300; ++r)
      routes.push_back(
          {{"key", "links:" + std::to_string(r) + "-" + std::to_string(r + 1) + ":road"},
           {"points", points(n, v * 300 + r)}});
    doc["versions"].push_back({{"id", "v" + std::to_string(v)},
                               {"era", "e1"},
                               {"title", "旧样子"},
                               {"ties", J::array()},
                               {"routes", std::move(routes)}});
  }
  return doc;
}

// Resident memory in MB, from the kernel's count of the process's pages.
double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// Points per shape: about 5 MB with 200, 10 MB with 400.
int points_for(std::int64_t megabytes) { return static_cast<int>(megabytes) * 40; }

void BM_WorldSave(benchmark::State& st) {
  auto& b = bench::own_opened_bench({10, 0}, "world_save_" + std::to_string(st.range(0)));
  J docs[2] = {big_document(points_for(st.range(0))), {}};
  docs[1] = docs[0];
  docs[1]["features"][0]["points"][0][0] = 1.0;
  J state = J::parse(b.call("world_read", {{"editor", true}}).dump());
  int turn = 0;
  for (auto _ : st) {
    J edit = {{"revision", state["revision"]},
              {"stamp", state["stamp"]},
              {"draftStamp", state["draftStamp"]},
              {"world", docs[turn]},
              {"sim", nullptr}};
    turn ^= 1;
    auto saved = b.call("world_save", {{"edit", std::move(edit)}});
    st.PauseTiming();
    state = J::parse(saved.dump());
    st.ResumeTiming();
  }
  st.counters["bytes"] = static_cast<double>(docs[0].dump().size());
}
BENCHMARK(BM_WorldSave)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same saves from a page that keeps what it sent: the answer is the new
// revision and stamps alone.
void BM_WorldSaveStamps(benchmark::State& st) {
  auto& b = bench::own_opened_bench({10, 0}, "world_save_stamps_" + std::to_string(st.range(0)));
  J docs[2] = {big_document(points_for(st.range(0))), {}};
  docs[1] = docs[0];
  docs[1]["features"][0]["points"][0][0] = 1.0;
  J state = J::parse(b.call("world_read", {{"editor", true}}).dump());
  int turn = 0;
  std::size_t answered = 0;
  const double before = resident_mb();
  for (auto _ : st) {
    J edit = {{"revision", state["revision"]},
              {"stamp", state["stamp"]},
              {"draftStamp", state["draftStamp"]},
              {"world", docs[turn]},
              {"sim", nullptr}};
    turn ^= 1;
    auto saved = b.call("world_save", {{"edit", std::move(edit)}, {"stampsOnly", true}});
    st.PauseTiming();
    const std::string text = saved.dump();
    answered = text.size();
    state = J::parse(text);
    st.ResumeTiming();
  }
  st.counters["answered"] = static_cast<double>(answered);
  st.counters["rss_growth_mb"] = resident_mb() - before;
}
BENCHMARK(BM_WorldSaveStamps)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// A drag from a page: the one moved shape sent as a patch, answered with the
// stamps. `rss_growth_mb` is what the process holds more after the saves.
void BM_WorldPatch(benchmark::State& st) {
  auto& b = bench::own_opened_bench({10, 0}, "world_patch_" + std::to_string(st.range(0)));
  J doc = big_document(points_for(st.range(0)));
  J moved[2] = {doc["features"][0], doc["features"][0]};
  moved[1]["points"][0][0] = 1.0;
  J state = J::parse(b.call("world_read", {{"editor", true}}).dump());
  J first = {{"revision", state["revision"]},
             {"stamp", state["stamp"]},
             {"draftStamp", state["draftStamp"]},
             {"world", doc},
             {"sim", nullptr}};
  state = J::parse(b.call("world_save", {{"edit", std::move(first)}, {"stampsOnly", true}}).dump());
  int turn = 1;
  auto drag = [&] {
    J edit = {{"revision", state["revision"]},
              {"stamp", state["stamp"]},
              {"draftStamp", state["draftStamp"]},
              {"patch", {{"features", {{"put", J::array({moved[turn]})}}}}},
              {"sim", nullptr}};
    turn ^= 1;
    return b.call("world_patch", {{"edit", std::move(edit)}});
  };
  // The first drag after a whole save reads the board; the later ones find it kept.
  state = J::parse(drag().dump());
  const double before = resident_mb();
  for (auto _ : st) {
    auto saved = drag();
    st.PauseTiming();
    state = J::parse(saved.dump());
    if (!state.contains("revision")) st.SkipWithError("the patch was refused");
    st.ResumeTiming();
  }
  st.counters["rss_growth_mb"] = resident_mb() - before;
}
BENCHMARK(BM_WorldPatch)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a save: the document's row written in its own transaction,
// since the board is one row.
void BM_WorldDocumentWrite(benchmark::State& st) {
  auto& b = bench::own_opened_bench({10, 0}, "world_write_" + std::to_string(st.range(0)));
  const std::string texts[2] = {big_document(points_for(st.range(0))).dump(),
                                big_document(points_for(st.range(0)) + 1).dump()};
  auto& conn = b.conn();
  int turn = 0;
  for (auto _ : st) {
    auto tx = db::Transaction::begin(conn);
    if (!tx) st.SkipWithError("begin failed");
    if (!db::execute(conn, "INSERT OR REPLACE INTO world VALUES(1,?1,?2)", turn + 1, texts[turn]))
      st.SkipWithError("write failed");
    if (!tx->commit()) st.SkipWithError("commit failed");
    turn ^= 1;
  }
}
BENCHMARK(BM_WorldDocumentWrite)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the document text parsed strictly and hashed, nothing stored.
void BM_WorldSave_floor(benchmark::State& st) {
  const std::string text = big_document(points_for(st.range(0))).dump();
  for (auto _ : st) {
    auto parsed = json::parse_strict(text);
    if (!parsed) st.SkipWithError("parse failed");
    benchmark::DoNotOptimize(text::text_digest_hex(text));
  }
}
BENCHMARK(BM_WorldSave_floor)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// A book of 500 cards whose board of about `megabytes` MB was stored by a
// save, as the page leaves it.
bench::OpenedBench& board_book(std::int64_t megabytes) {
  auto& b = bench::own_opened_bench({10, 500}, "world_read_" + std::to_string(megabytes));
  if (b.call("world_read", {{"editor", true}})["revision"] != 0) return b;
  J state = J::parse(b.call("world_read", {{"editor", true}}).dump());
  J edit = {{"revision", state["revision"]},
            {"stamp", state["stamp"]},
            {"draftStamp", state["draftStamp"]},
            {"world", big_document(points_for(megabytes))},
            {"sim", nullptr}};
  b.call("world_save", {{"edit", std::move(edit)}, {"stampsOnly", true}});
  return b;
}

// The page's read of a stored board: everything up to the answer's text.
void BM_WorldReadBoard(benchmark::State& st) {
  auto& b = board_book(st.range(0));
  std::size_t answered = 0;
  for (auto _ : st) {
    auto answer = b.answer("world_read", {{"editor", true}});
    answered = answer.is_text() ? answer.text().text().size() : 0;
    benchmark::DoNotOptimize(answer);
  }
  st.counters["answered"] = static_cast<double>(answered);
}
BENCHMARK(BM_WorldReadBoard)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The page's first read: the same without the kept versions' routes, and
// those routes read apart after the first drawing.
void world_read_lean(benchmark::State& st, const char* command) {
  auto& b = board_book(st.range(0));
  std::size_t answered = 0;
  for (auto _ : st) {
    auto answer = b.answer(command, J::object());
    answered = answer.is_text() ? answer.text().text().size() : 0;
    benchmark::DoNotOptimize(answer);
  }
  st.counters["answered"] = static_cast<double>(answered);
}
void BM_WorldReadBoardWithoutRoutes(benchmark::State& st) {
  world_read_lean(st, "world_read_board");
}
BENCHMARK(BM_WorldReadBoardWithoutRoutes)
    ->Arg(5)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
void BM_WorldReadRoutes(benchmark::State& st) { world_read_lean(st, "world_read_routes"); }
BENCHMARK(BM_WorldReadRoutes)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Its floor: the document's row read and its bytes written into an answer.
void BM_WorldReadBoard_floor(benchmark::State& st) {
  auto& b = board_book(st.range(0));
  for (auto _ : st) {
    auto tx = db::Transaction::begin_deferred(b.conn(), db::Deferred::ReadOnly);
    auto row = db::query_value<std::string>(b.conn(), "SELECT document FROM world WHERE id=1");
    if (!tx || !row || !*row) st.SkipWithError("no stored board");
    auto out = lib::answer_writer();
    out.raw(row->value_or(""));
    benchmark::DoNotOptimize(std::move(out).finish());
    (void)tx->commit();
  }
}
BENCHMARK(BM_WorldReadBoard_floor)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reading the board had before it passed stored text through: the same
// row parsed strictly and written again.
void BM_WorldReadBoard_reparse(benchmark::State& st) {
  auto& b = board_book(st.range(0));
  for (auto _ : st) {
    auto row = db::query_value<std::string>(b.conn(), "SELECT document FROM world WHERE id=1");
    if (!row || !*row) st.SkipWithError("no stored board");
    auto parsed = json::parse_strict(row->value_or(""));
    if (!parsed) st.SkipWithError("parse failed");
    benchmark::DoNotOptimize(json::compact_text(*parsed));
  }
}
BENCHMARK(BM_WorldReadBoard_reparse)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The one pass that proves the stored text needs no rewriting.
void BM_WorldReadBoard_check(benchmark::State& st) {
  auto& b = board_book(st.range(0));
  auto row = db::query_value<std::string>(b.conn(), "SELECT document FROM world WHERE id=1");
  const std::string text = row && *row ? **row : std::string();
  for (auto _ : st)
    if (!json::is_canonical_text(text)) st.SkipWithError("the stored board is not canonical");
}
BENCHMARK(BM_WorldReadBoard_check)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

bench::OpenedBench& card_book() { return bench::opened_bench({10, 5000}); }

void BM_WorldReadEditor(benchmark::State& st) {
  auto& b = card_book();
  for (auto _ : st) benchmark::DoNotOptimize(b.call("world_read", {{"editor", true}}));
}
BENCHMARK(BM_WorldReadEditor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListEntitiesOf5000(benchmark::State& st) {
  auto& b = card_book();
  for (auto _ : st) benchmark::DoNotOptimize(b.call("list_entities", J::object()));
}
BENCHMARK(BM_ListEntitiesOf5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first pass removes four pictures; every later one finds nothing to
// remove, which is what nearly every opening of such a book meets.
void BM_WorldImageSweep(benchmark::State& st) {
  auto& b = bench::own_opened_bench({10, 0}, "world_image_sweep");
  J doc = big_document(points_for(st.range(0)));
  doc["map"]["base"]["kind"] = "image";
  doc["map"]["base"]["imageId"] = "p5";
  const std::string text = doc.dump();
  auto& conn = b.conn();
  (void)conn.exec("DELETE FROM world; DELETE FROM world_images");
  (void)db::execute(conn, "INSERT INTO world VALUES(1,1,?1)", text);
  for (int i = 1; i <= 5; ++i)
    (void)db::execute(conn, "INSERT INTO world_images VALUES(?1,?2)", "p" + std::to_string(i),
                      std::string(100'000, 'A'));
  std::size_t removed = 0;
  for (auto _ : st) {
    auto swept = world::sweep_unnamed_world_images(conn);
    if (!swept) st.SkipWithError("sweep failed");
    removed += swept.value_or(0);
  }
  if (removed != 4) st.SkipWithError("the sweep did not remove the four unnamed pictures");
  st.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_WorldImageSweep)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

[[maybe_unused]] const int kCeilings[] = {
    bench::add_ceiling("BM_WorldImageSweep/10/real_time", "BM_WorldSave_floor/10/real_time", 2),
    bench::add_ceiling("BM_WorldSave/10/real_time", "BM_WorldSave_floor/10/real_time", 3),
    bench::add_ceiling("BM_WorldSave/10/real_time", "BM_WorldSave/5/real_time", 2.2),
    bench::add_ceiling("BM_WorldSave/10/real_time", "BM_WorldDocumentWrite/10/real_time", 0),
    bench::add_ceiling("BM_WorldSaveStamps/10/real_time", "BM_WorldDocumentWrite/10/real_time", 0),
    bench::add_ceiling("BM_WorldSaveStamps/5/real_time", "BM_WorldDocumentWrite/5/real_time", 0),
    bench::add_ceiling("BM_WorldPatch/5/real_time", "BM_WorldDocumentWrite/5/real_time", 0),
    bench::add_ceiling("BM_WorldPatch/10/real_time", "BM_WorldDocumentWrite/10/real_time", 0),
    bench::add_ceiling("BM_WorldReadEditor/real_time", "BM_ListEntitiesOf5000/real_time", 2),
    bench::add_ceiling("BM_WorldReadBoard/5/real_time", "BM_WorldReadBoard_floor/5/real_time", 0),
    bench::add_ceiling("BM_WorldReadBoard/10/real_time", "BM_WorldReadBoard_floor/10/real_time", 0),
    bench::add_ceiling("BM_WorldReadBoard_reparse/5/real_time",
                       "BM_WorldReadBoard_floor/5/real_time", 0),
    bench::add_ceiling("BM_WorldReadBoard_check/5/real_time", "BM_WorldReadBoard_floor/5/real_time",
                       0),
};

}  // namespace
