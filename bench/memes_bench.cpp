// The meme catalogue's reads over 20,000 entries. A search may cost at most
// twice the plain decode of every row; finding the memes of a 12,000-character
// text at most twice that decode plus one build of the name matcher.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>

#include "bench/ceilings.h"
#include "bench/meme_entries.h"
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
    if (!tx->commit()) give_up("seeding failed");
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
};

}  // namespace
