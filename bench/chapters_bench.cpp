// The catalogue and the word statistics of a large draft, and the word count
// against a plain UTF-8 decode of the same text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "chapters/catalogue.h"
#include "chapters/draft_read.h"
#include "chapters/word_count.h"
#include "chapters/word_stats.h"
#include "text/utf8.h"
#include "work/connection.h"
#include "work/new_book.h"

namespace {

namespace fs = std::filesystem;
using namespace quillstead;

constexpr int kChapters = 5000;
constexpr int kCharsPerChapter = 2000;  // 10 million characters in all
constexpr int kVolumes = 25;

// Mostly ideographs, with the punctuation, spaces, line breaks, Latin and
// emoji of real chapters.
std::string chapter_text() {
  const char* glyphs[] = {"山", "河", "风", "月", "人", "心", "。",     "\n",
                          "，", "说", "“",  "”",  " ",  "a",  "\u3000", "😀"};
  std::string out;
  for (int i = 0; i < kCharsPerChapter; ++i) out += glyphs[(i * 7 + i / 13) % 16];
  return out;
}

struct BigDraft {
  fs::path dir;
  fs::path path;
  db::Connection conn;

  BigDraft() {
    std::string tmpl = (fs::temp_directory_path() / "qs-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    path = dir / "大书.dirad";
    const std::string text = chapter_text();
    std::vector<work::ImportVolume> volumes(kVolumes);
    for (int v = 0; v < kVolumes; ++v) {
      volumes[v].title = "第" + std::to_string(v + 1) + "卷";
      for (int c = 0; c < kChapters / kVolumes; ++c)
        volumes[v].chapters.push_back({"第" + std::to_string(c + 1) + "章", text});
    }
    auto made = work::create_new_book_file(
        path, "大书", [&](db::Connection& c) { return work::write_imported_volumes(volumes, c); });
    if (!made) std::abort();
    made->conn.close();
    auto opened = work::open_work_connection(path);
    if (!opened) std::abort();
    conn = std::move(*opened);
    if (!db::execute(conn,
                     "INSERT INTO writing_log_drafts (day, draft_id, words) "
                     "VALUES (date('now', 'localtime'), 1, 1234)"))
      std::abort();
  }
  ~BigDraft() {
    conn.close();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

BigDraft& big_draft() {
  static BigDraft draft;
  return draft;
}

// What list_volumes does for draft 1: the catalogue, the adaptations of the
// draft files (none here) and the answer's JSON text.
void BM_ListVolumes(benchmark::State& state) {
  auto& draft = big_draft();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto volumes = chapters::load_draft_catalogue(draft.conn, 1);
    if (!volumes) std::abort();
    auto adapted = chapters::adapted_in_draft_files(draft.conn, draft.path);
    if (!adapted) std::abort();
    chapters::mark_adaptations(*volumes, *adapted);
    bytes = chapters::catalogue_json(*volumes).dump().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["chapters"] = kChapters;
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListVolumes)->Unit(benchmark::kMillisecond);

void BM_WordStats(benchmark::State& state) {
  auto& draft = big_draft();
  for (auto _ : state) {
    auto stats = chapters::read_word_stats(draft.conn, 1);
    if (!stats) std::abort();
    benchmark::DoNotOptimize(stats->book_words);
  }
}
BENCHMARK(BM_WordStats)->Unit(benchmark::kMillisecond);

const std::string& ten_million_chars() {
  static const std::string text = [] {
    const std::string one = chapter_text();
    std::string all;
    all.reserve(one.size() * kChapters);
    for (int i = 0; i < kChapters; ++i) all += one;
    return all;
  }();
  return text;
}

void BM_CountVisibleChars(benchmark::State& state) {
  const auto& text = ten_million_chars();
  for (auto _ : state) benchmark::DoNotOptimize(chapters::count_visible_chars(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CountVisibleChars)->Unit(benchmark::kMillisecond);

// The yardstick: decode every scalar value and count them, nothing else.
void BM_PlainUtf8Decode(benchmark::State& state) {
  const auto& text = ten_million_chars();
  for (auto _ : state) {
    std::int64_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); ++n) text::decode_utf8(text, pos);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainUtf8Decode)->Unit(benchmark::kMillisecond);

// The straightforward count, decode then test, for comparison with the
// fast paths of count_visible_chars.
void BM_DecodeThenTestWhiteSpace(benchmark::State& state) {
  const auto& text = ten_million_chars();
  for (auto _ : state) {
    std::int64_t n = 0;
    for (std::size_t pos = 0; pos < text.size();)
      n += !text::is_white_space(text::decode_utf8(text, pos));
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeThenTestWhiteSpace)->Unit(benchmark::kMillisecond);

}  // namespace
