// The inspiration library's intake and list on real files: adding a 20 MB
// PNG against decoding, copying and hashing it; adding it again against the
// hash alone; and the list with a search text over 10,000 and 20,000 items
// against the bare statement.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "bench/ceilings.h"
#include "bench/temp_folder.h"
#include "inspiration/image.h"
#include "inspiration/intake.h"
#include "inspiration/list.h"
#include "text/digest.h"

using namespace quillstead;
using namespace quillstead::inspiration;

namespace {

namespace fs = std::filesystem;

using Folder = bench::TempFolder;

template <class R>
void need(const R& r, const char* what) {
  if (r) return;
  std::fprintf(stderr, "%s: %s\n", what, r.error().text().c_str());
  std::abort();
}

std::shared_ptr<InspirationStore> open_store(const fs::path& folder) {
  auto s = open_inspiration_store(folder);
  need(s, "open the store");
  return *s;
}

// A photograph-like picture: noise, which no encoder shrinks, just under
// the 20 MiB limit once written as PNG.
const std::string& big_png() {
  static const std::string png = [] {
    Bitmap b{2280, 2280, {}};
    b.rgba.resize(static_cast<std::size_t>(b.width) * b.height * 4);
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < b.rgba.size(); i += 4) {
      std::uint32_t v = rng();
      std::memcpy(b.rgba.data() + i, &v, 3);
      b.rgba[i + 3] = static_cast<char>(0xff);
    }
    auto bytes = encode_png(b);
    if (!bytes || bytes->size() > kMaxFileBytes) std::abort();
    return *bytes;
  }();
  return png;
}

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Each iteration a fresh store, so that the picture is new to it; the floor
// decodes the same bytes, copies them and hashes them.
void BM_InspirationAddPng(benchmark::State& state) {
  const std::string& png = big_png();
  double floor_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Folder folder;
    auto store = open_store(folder.path());
    auto t = std::chrono::steady_clock::now();
    {
      auto bitmap = decode_image(ImageFormat::Png, png);
      std::string copy = png;
      text::Sha256 sha;
      sha.update(copy);
      benchmark::DoNotOptimize(sha.hex());
      benchmark::DoNotOptimize(bitmap);
    }
    floor_ms += ms_since(t);
    state.ResumeTiming();
    auto id = insert_file_item(*store, png, "", false, {}, std::nullopt);
    need(id, "add the picture");
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["floor_ms"] = floor_ms / static_cast<double>(state.iterations());
  state.SetLabel(std::to_string(png.size()) + " bytes");
}

// The picture already stored: its digest and header, and a row.
void BM_InspirationAddPngAgain(benchmark::State& state) {
  const std::string& png = big_png();
  Folder folder;
  auto store = open_store(folder.path());
  need(insert_file_item(*store, png, "", false, {}, std::nullopt), "add the picture");
  double floor_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto t = std::chrono::steady_clock::now();
    text::Sha256 sha;
    sha.update(png);
    benchmark::DoNotOptimize(sha.hex());
    floor_ms += ms_since(t);
    state.ResumeTiming();
    need(insert_file_item(*store, png, "", false, {}, std::nullopt), "add it again");
  }
  state.counters["floor_ms"] = floor_ms / static_cast<double>(state.iterations());
}

// A library of `n` items, one in 200 holding the word searched for, with
// tags on every tenth.
struct Library {
  Folder folder;
  std::shared_ptr<InspirationStore> store;
  explicit Library(int n) {
    store = open_store(folder.path());
    auto tx = db::Transaction::begin(store->conn);
    need(tx, "begin");
    for (int i = 0; i < n; ++i) {
      std::string body = "第 " + std::to_string(i) + " 条灵感：山色空蒙雨亦奇，水光潋滟晴方好。";
      if (i % 200 == 0) body += " Needle";
      need(db::execute(store->conn,
                       "INSERT INTO items(kind,body,note,source_app,created_at,updated_at) "
                       "VALUES('text',?1,'备注',?2,?3,?3)",
                       body, std::string("Firefox"), std::int64_t{1'700'000'000} + i),
           "insert");
      if (i % 10 == 0)
        need(db::execute(store->conn, "INSERT INTO tags(item_id,tag) VALUES(?1,'诗')",
                         store->conn.last_insert_rowid()),
             "tag");
    }
    need(tx->commit(), "commit");
  }
};

// The same statement stepped to its end, its columns left unread.
double bare_statement_ms(InspirationStore& store, const std::string& sql) {
  auto t = std::chrono::steady_clock::now();
  auto st = store.conn.prepare(sql);
  need(st, "prepare");
  int n = 0;
  for (auto v : {std::int64_t{0}, std::int64_t{0}, std::int64_t{0}}) st->bind(++n, v);
  st->bind(++n, "");
  st->bind(++n, "");
  st->bind(++n, "needle");
  st->bind(++n, std::int64_t{60});
  st->bind(++n, std::int64_t{0});
  int rows = 0;
  while (st->step().value()) ++rows;
  benchmark::DoNotOptimize(rows);
  return ms_since(t);
}

void BM_InspirationList(benchmark::State& state) {
  Library lib(static_cast<int>(state.range(0)));
  auto query = read_query({{"text", "NEEDLE"}});
  if (!query) std::abort();
  const std::string& sql = list_statement(Scope::All);
  double floor_ms = 0;
  std::size_t items = 0;
  for (auto _ : state) {
    auto text = list_items(*lib.store, *query, std::nullopt);
    need(text, "list");
    items = text->text().size();
    state.PauseTiming();
    floor_ms += bare_statement_ms(*lib.store, sql);
    state.ResumeTiming();
  }
  state.counters["floor_ms"] = floor_ms / static_cast<double>(state.iterations());
  state.SetLabel(std::to_string(items) + " bytes of answer");
}

BENCHMARK(BM_InspirationAddPng)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InspirationAddPngAgain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspirationList)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kInspirationCeilings[] = {
    bench::add_ceiling("BM_InspirationAddPng/iterations:5",
                       "BM_InspirationAddPng/iterations:5 floor", 2),
    bench::add_ceiling("BM_InspirationAddPngAgain", "BM_InspirationAddPngAgain floor", 1.5),
    bench::add_ceiling("BM_InspirationList/10000", "BM_InspirationList/10000 floor", 3),
    bench::add_ceiling("BM_InspirationList/20000", "BM_InspirationList/20000 floor", 3),
    bench::add_ceiling("BM_InspirationList/20000", "BM_InspirationList/10000", 2.2),
};

}  // namespace
