// The meme catalogue's reads over 20,000 entries. A search may cost at most
// twice the plain decode of every row; finding the memes of a 12,000-character
// text at most twice that decode plus one build of the name matcher. A search
// through the index is shown beside a text scan of the stored documents for
// the same query: what it reads follows its hits, not the catalogue.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>

#include "bench/ceilings.h"
#include "bench/meme_entries.h"
#include "memes/db/index.h"
#include "memes/db/live.h"
#include "memes/db/store.h"
#include "memes/search/search.h"
#include "mentions/mentions.h"

namespace {

using namespace quillstead;
namespace fs = std::filesystem;

constexpr int kEntries = 20000;

[[noreturn]] void give_up(const std::string& why) { bench::give_up("memes bench", why); }
using bench::cjk;

struct MemesBench {
  fs::path config;
  memes::MemeStoreSlot slot;
  std::string text;

  MemesBench() {
    config = bench::fresh_folder("memes bench", "qs-memes-bench");
    auto store = memes::open_memes_db(memes::memes_folder(config));
    if (!store) give_up(store.error().text());
    auto tx = db::Transaction::begin(store->conn);
    if (!tx) give_up(tx.error().text());
    for (int i = 0; i < kEntries; ++i) {
      memes::SiteEntry s;
      s.slug = "meme-" + std::to_string(i);
      s.title = cjk(2 + i % 4, i);
      s.summary = cjk(60, i + 1) + "，常用于调侃。";
      s.aliases = {cjk(3, i + 2), "alias" + std::to_string(i)};
      s.keywords = {cjk(2, i + 3)};
      s.tags = {i % 2 ? "网络流行语" : "二次元", std::to_string(2010 + i % 15)};
      s.updated_at = "2024-01-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(1 + i % 28) +
                     "T00:00:00Z";
      if (!db::execute(
              store->conn, "INSERT INTO memes(site_slug, fields, site) VALUES (?1, ?2, ?3)", s.slug,
              memes::fields_to_json(memes::fields_from_site(s)), memes::write_site_json(s)))
        give_up("seeding failed");
    }
    if (!memes::refresh_meme_index(store->conn) || !tx->commit()) give_up("seeding failed");
    // A chapter's worth of prose that names some entries.
    while (text.size() < 12000 * 3) text += cjk(40, static_cast<int>(text.size())) + "。";
  }
  ~MemesBench() {
    slot.value.reset();
    std::error_code ec;
    fs::remove_all(config, ec);
  }
};

MemesBench& memes_bench() {
  static MemesBench bench;
  return bench;
}

void BM_MemeSearch(benchmark::State& st) {
  auto& b = memes_bench();
  memes::Filters filters;
  filters.query = "网络流行";
  std::uint64_t total = 0;
  for (auto _ : st) {
    auto page = memes::search_memes(b.slot, b.config, filters, 0, false);
    if (!page) give_up(page.error().text());
    total = page->total;
    benchmark::DoNotOptimize(page->items.data());
  }
  if (total == 0) give_up("the search found nothing");
}

// Queries from one entry's name to half the catalogue; the counter is the
// number of hits.
void BM_MemeSearchQuery(benchmark::State& st, std::string query) {
  auto& b = memes_bench();
  memes::Filters filters;
  filters.query = std::move(query);
  std::uint64_t total = 0;
  for (auto _ : st) {
    auto page = memes::search_memes(b.slot, b.config, filters, 0, false);
    if (!page) give_up(page.error().text());
    total = page->total;
    benchmark::DoNotOptimize(page->items.data());
  }
  st.counters["hits"] = static_cast<double>(total);
}

// The floor of a query: the stored documents of every live row searched for
// its text, nothing decoded.
void BM_MemeTextScan(benchmark::State& st, std::string query) {
  auto& b = memes_bench();
  for (auto _ : st) {
    auto n =
        memes::with_meme_store(b.slot, memes::memes_folder(b.config), [&](memes::MemeStore& s) {
          return db::query_int64(s.conn,
                                 "SELECT count(*) FROM memes WHERE deleted=0 AND "
                                 "(instr(fields, ?1) > 0 OR instr(site, ?1) > 0)",
                                 query);
        });
    if (!n) give_up("scan failed");
    benchmark::DoNotOptimize(*n);
  }
}

#define QUERY_PAIR(name, text)                                                      \
  BENCHMARK_CAPTURE(BM_MemeSearchQuery, name, text)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_MemeTextScan, name, text)->Unit(benchmark::kMillisecond)
QUERY_PAIR(title, cjk(5, 4243));
QUERY_PAIR(ascii_alias, std::string("alias4242"));
QUERY_PAIR(two_chars, cjk(2, 4243));
QUERY_PAIR(no_hit, std::string("没有这个梗"));
QUERY_PAIR(half_the_catalogue, std::string("网络流行"));
#undef QUERY_PAIR

void BM_MemeFindInText(benchmark::State& st) {
  auto& b = memes_bench();
  for (auto _ : st) {
    auto found = memes::find_memes_in_text(b.slot, b.config, b.text, 1, false, 5);
    if (!found) give_up(found.error().text());
    benchmark::DoNotOptimize(found->data());
  }
}

// The floor of both: every live row read and decoded, nothing else.
void BM_MemeDecodeRows(benchmark::State& st) {
  auto& b = memes_bench();
  for (auto _ : st) {
    auto rows =
        memes::with_meme_store(b.slot, memes::memes_folder(b.config),
                               [](memes::MemeStore& s) { return memes::load_live_memes(s.conn); });
    if (!rows || rows->size() != kEntries) give_up("decode failed");
    benchmark::DoNotOptimize(rows->data());
  }
}

// The decode and one matcher over the folded titles and aliases.
void BM_MemeDecodeAndMatcher(benchmark::State& st) {
  auto& b = memes_bench();
  for (auto _ : st) {
    auto rows =
        memes::with_meme_store(b.slot, memes::memes_folder(b.config),
                               [](memes::MemeStore& s) { return memes::load_live_memes(s.conn); });
    if (!rows) give_up("decode failed");
    std::vector<mentions::MentionEntity> entities;
    entities.reserve(rows->size());
    for (const auto& e : *rows) {
      mentions::MentionEntity m;
      m.entity_id = e.id;
      m.names.push_back(memes::meme_match_key(e.fields.title));
      for (const auto& a : e.fields.aliases) m.names.push_back(memes::meme_match_key(a));
      entities.push_back(std::move(m));
    }
    auto matcher = mentions::build_mention_matcher(entities);
    benchmark::DoNotOptimize(&matcher);
  }
}

BENCHMARK(BM_MemeSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemeFindInText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemeDecodeRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemeDecodeAndMatcher)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kCeilings[] = {
    bench::add_ceiling("BM_MemeSearch", "BM_MemeDecodeRows", 2),
    bench::add_ceiling("BM_MemeFindInText", "BM_MemeDecodeAndMatcher", 2),
    bench::add_ceiling("BM_MemeSearchQuery/title", "BM_MemeTextScan/title", 0),
    bench::add_ceiling("BM_MemeSearchQuery/ascii_alias", "BM_MemeTextScan/ascii_alias", 0),
    bench::add_ceiling("BM_MemeSearchQuery/two_chars", "BM_MemeTextScan/two_chars", 0),
    bench::add_ceiling("BM_MemeSearchQuery/no_hit", "BM_MemeTextScan/no_hit", 0),
    bench::add_ceiling("BM_MemeSearchQuery/half_the_catalogue",
                       "BM_MemeTextScan/half_the_catalogue", 0),
};

}  // namespace
