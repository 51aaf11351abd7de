// Landing a sync batch and making a detail's text. A batch of 3,000 entries
// on a catalogue of 3,000 may cost at most three times bare INSERTs of the
// same rows in one transaction, and twice the entries about twice the time;
// a 2 MiB detail made into text at most 1.5 times gumbo's own parse of it;
// a detail nested without end at most three times the same bytes flat.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ceilings.h"
#include "bench/meme_entries.h"
#include "memes/db/batch.h"
#include "memes/db/live.h"
#include "memes/db/store.h"
#include "memes/parse/detail_html.h"

namespace {

using namespace quillstead;
namespace fs = std::filesystem;

[[noreturn]] void give_up(const std::string& why) { bench::give_up("meme sync bench", why); }
using bench::cjk;

memes::SiteEntry site(int i, int revision) {
  memes::SiteEntry s;
  s.slug = "meme-" + std::to_string(i);
  s.title = cjk(3, i) + (revision ? "二" : "");
  s.summary = cjk(60, i + revision);
  s.aliases = {cjk(3, i + 2), "alias" + std::to_string(i)};
  s.keywords = {cjk(2, i + 3)};
  s.tags = {"网络流行语", std::to_string(2010 + i % 15)};
  s.source_video = memes::Video{"BV" + std::to_string(i), cjk(8, i), cjk(3, i + 5), "2019-03-01"};
  s.updated_at = revision ? "2024-06-01T00:00:00Z" : "2024-01-01T00:00:00Z";
  return s;
}

struct Folder {
  fs::path path = bench::fresh_folder("meme sync bench", "qs-meme-sync-bench");
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A catalogue of n entries as a first sync leaves it, kept as a file to copy.
fs::path seeded(const Folder& dir, int n) {
  const fs::path seed = dir.path / ("seed-" + std::to_string(n));
  auto store = memes::open_memes_db(seed);
  if (!store) give_up(store.error().text());
  std::vector<memes::SiteEntry> first;
  for (int i = 0; i < n; ++i) first.push_back(site(i, 0));
  if (!memes::apply_sync_batch(*store, first, true, "\"v1\"")) give_up("seeding failed");
  return seed;
}

// Every entry changed on the wiki: n rows rewritten in one batch.
void BM_MemeSyncBatch(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  Folder dir;
  const fs::path seed = seeded(dir, n);
  std::vector<memes::SiteEntry> batch;
  for (int i = 0; i < n; ++i) batch.push_back(site(i, 1));
  int round = 0;
  for (auto _ : st) {
    st.PauseTiming();
    const fs::path work = dir.path / ("work-" + std::to_string(round++));
    fs::create_directories(work);
    fs::copy_file(seed / memes::kMemesFile, work / memes::kMemesFile);
    auto store = memes::open_memes_db(work);
    if (!store) give_up(store.error().text());
    st.ResumeTiming();
    auto counts = memes::apply_sync_batch(*store, batch, true, "\"v2\"");
    if (!counts || counts->changed != static_cast<std::uint64_t>(n)) give_up("batch failed");
    st.PauseTiming();
    store->conn.close();
    fs::remove_all(work);
    st.ResumeTiming();
  }
}

// The floor: the same rows as bare INSERTs in one transaction.
void BM_MemeSyncBatchFloor(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  Folder dir;
  std::vector<std::array<std::string, 3>> rows;
  for (int i = 0; i < n; ++i) {
    auto s = site(i, 1);
    rows.push_back(
        {s.slug, memes::fields_to_json(memes::fields_from_site(s)), memes::write_site_json(s)});
  }
  int round = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto store = memes::open_memes_db(dir.path / ("floor-" + std::to_string(round++)));
    if (!store) give_up(store.error().text());
    st.ResumeTiming();
    auto tx = db::Transaction::begin(store->conn);
    auto insert =
        store->conn.prepare("INSERT INTO memes(site_slug, fields, site) VALUES (?1, ?2, ?3)");
    if (!tx || !insert) give_up("floor failed");
    for (const auto& r : rows) {
      insert->bind(1, r[0]).bind(2, r[1]).bind(3, r[2]);
      if (!insert->run()) give_up("floor insert failed");
      insert->reset();
    }
    if (!tx->commit()) give_up("floor commit failed");
  }
}

std::string detail_html(std::size_t bytes) {
  std::string html;
  int i = 0;
  static const char* kHeadings[] = {"释义", "来源", "用法", "趣闻"};
  while (html.size() < bytes) {
    if (i % 20 == 0) html += std::string("<h2>") + kHeadings[(i / 20) % 4] + "</h2>";
    html += "<p>" + cjk(40, i) + " <b>" + cjk(4, i + 1) + "</b>&nbsp;<a href=\"/x\">" + cjk(3, i) +
            "</a></p>\n";
    if (i % 7 == 0) html += "<ul><li>" + cjk(10, i) + "</li><li>" + cjk(12, i) + "</li></ul>";
    ++i;
  }
  return html;
}

const std::string& big_detail() {
  static const std::string html = detail_html(std::size_t{2} << 20);
  return html;
}

void BM_MemeDetailText(benchmark::State& st) {
  const auto& html = big_detail();
  for (auto _ : st) {
    auto d = memes::parse_detail_html(html, "r", std::nullopt);
    if (d.summary.empty()) give_up("no text");
    benchmark::DoNotOptimize(d.other.data());
  }
}

// The floor: gumbo's own parse of the same body, with the same options.
void BM_MemeDetailTextFloor(benchmark::State& st) {
  const auto& html = big_detail();
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  options.fragment_context = GUMBO_TAG_BODY;
  for (auto _ : st) {
    GumboOutput* out = gumbo_parse_with_options(&options, html.data(), html.size());
    benchmark::DoNotOptimize(out->root);
    gumbo_destroy_output(&options, out);
  }
}

// The same bytes nested without end and flat: a page of unclosed "<ul><li>"
// against one of closed "<p>", each Arg KiB.
std::string same_bytes(std::string_view unit, std::size_t kib) {
  std::string html;
  while (html.size() < kib * 1024) html.append(unit);
  return html;
}

void detail_text(benchmark::State& st, std::string_view unit) {
  const std::string html = same_bytes(unit, static_cast<std::size_t>(st.range(0)));
  for (auto _ : st) {
    auto d = memes::parse_detail_html(html, "r", std::nullopt);
    if (d.summary.empty()) give_up("no text");
    benchmark::DoNotOptimize(d.summary.data());
  }
}

void BM_MemeDetailNested(benchmark::State& st) { detail_text(st, "<ul><li>x"); }
void BM_MemeDetailFlat(benchmark::State& st) { detail_text(st, "<p>x</p>"); }

BENCHMARK(BM_MemeSyncBatch)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemeSyncBatchFloor)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemeDetailText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemeDetailTextFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemeDetailNested)->Arg(400)->Arg(800)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemeDetailFlat)->Arg(400)->Arg(800)->Arg(2048)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kCeilings[] = {
    bench::add_ceiling("BM_MemeSyncBatch/3000", "BM_MemeSyncBatchFloor/3000", 3),
    // Linear: twice the entries, about twice the time (shown, not held).
    bench::add_ceiling("BM_MemeSyncBatch/6000", "BM_MemeSyncBatch/3000", 0),
    bench::add_ceiling("BM_MemeDetailText", "BM_MemeDetailTextFloor", 1.5),
    // Nesting costs about what the same bytes cost flat, at every size.
    bench::add_ceiling("BM_MemeDetailNested/400", "BM_MemeDetailFlat/400", 3),
    bench::add_ceiling("BM_MemeDetailNested/800", "BM_MemeDetailFlat/800", 3),
    bench::add_ceiling("BM_MemeDetailNested/2048", "BM_MemeDetailFlat/2048", 3),
    // Linear: twice the bytes, about twice the time (shown, not held).
    bench::add_ceiling("BM_MemeDetailNested/800", "BM_MemeDetailNested/400", 0),
};

}  // namespace
