// The catalogue ("list_volumes") and the word statistics ("word_stats") of
// books of 200, 2,000 and 10,000 chapters through their commands, each
// against a bare read of the id and title of the same chapters; and the word
// count against a plain UTF-8 decode of the same text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "chapters/catalogue.h"
#include "chapters/draft_read.h"
#include "chapters/word_stats.h"
#include "platform/bridge_json.h"
#include "text/hash.h"
#include "text/utf8.h"
#include "text/word_count.h"

namespace {

using namespace quillstead;

constexpr int kChapters = 5000;
constexpr int kCharsPerChapter = 2000;  // 10 million characters in all

// Mostly ideographs, with the punctuation, spaces, line breaks, Latin and
// emoji of real chapters.
std::string chapter_text() {
  const char* glyphs[] = {"山", "河", "风", "月", "人", "心", "。",     "\n",
                          "，", "说", "“",  "”",  " ",  "a",  "\u3000", "😀"};
  std::string out;
  for (int i = 0; i < kCharsPerChapter; ++i) out += glyphs[(i * 7 + i / 13) % 16];
  return out;
}

bench::OpenedBench& book_of(const benchmark::State& st) {
  return bench::opened_bench({static_cast<int>(st.range(0)), 0});
}

// The catalogue as the command reads it, before any JSON is made.
void BM_CatalogueRead(benchmark::State& st) {
  auto& book = book_of(st);
  auto& conn = book.conn();
  for (auto _ : st) {
    auto volumes = chapters::load_draft_catalogue(conn, 1);
    if (!volumes) std::abort();
    auto adapted = chapters::adapted_in_draft_files(conn, book.path);
    if (!adapted) std::abort();
    chapters::mark_adaptations(*volumes, *adapted);
    benchmark::DoNotOptimize(volumes);
  }
}
BENCHMARK(BM_CatalogueRead)->Arg(200)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// What the page receives: the command's answer as the bridge's JSON text.
std::size_t list_volumes_bytes(bench::OpenedBench& book) {
  auto answer = book.answer("list_volumes", nlohmann::json::object());
  return answer.is_text() ? platform::answer_envelope(std::move(answer.text())).size()
                          : platform::answer_envelope(true, std::move(answer.value())).size();
}

void BM_ListVolumes(benchmark::State& st) {
  auto& book = book_of(st);
  std::size_t bytes = 0;
  for (auto _ : st) {
    bytes = list_volumes_bytes(book);
    benchmark::DoNotOptimize(bytes);
  }
  st.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListVolumes)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

// The answer after each call changes the book (the change itself outside
// the time): `change` runs before every call.
template <class Change>
void list_volumes_after(benchmark::State& st, bench::OpenedBench& book, Change&& change) {
  std::size_t bytes = 0;
  for (auto _ : st) {
    st.PauseTiming();
    change();
    st.ResumeTiming();
    bytes = list_volumes_bytes(book);
    benchmark::DoNotOptimize(bytes);
  }
  st.counters["json_bytes"] = static_cast<double>(bytes);
}

void run_sql(bench::OpenedBench& book, const char* sql) {
  if (!book.conn().exec(sql)) std::abort();
}

// One chapter's row written between calls.
void BM_ListVolumesChanged(benchmark::State& st) {
  auto& book = book_of(st);
  list_volumes_after(st, book, [&] {
    run_sql(book, "UPDATE chapters SET title = title WHERE id = (SELECT min(id) FROM chapters)");
  });
}
BENCHMARK(BM_ListVolumesChanged)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One chapter's text saved between calls through "save_chapter", as the
// editor saves it, one character changed each time.
void BM_ListVolumesSaved(benchmark::State& st) {
  auto& book = book_of(st);
  const std::string id = std::to_string(book.middle_chapter);
  auto stored = db::query_text(book.conn(), "SELECT content FROM chapters WHERE id = " + id);
  if (!stored || !*stored) std::abort();
  const std::string texts[2] = {**stored, bench::with_one_change(**stored)};
  const std::string hashes[2] = {text::content_hash(texts[0]), text::content_hash(texts[1])};
  int next = 1;
  list_volumes_after(st, book, [&] {
    book.call("save_chapter", {{"chapterId", book.middle_chapter},
                               {"content", texts[next]},
                               {"expectedHash", hashes[next ^ 1]}});
    next ^= 1;
  });
}
BENCHMARK(BM_ListVolumesSaved)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A volume's row written between calls: the answer is put together again
// in the order the rows give, every chapter's place read.
void BM_ListVolumesRebuilt(benchmark::State& st) {
  auto& book = book_of(st);
  list_volumes_after(st, book, [&] {
    run_sql(book, "UPDATE volumes SET title = title WHERE id = (SELECT min(id) FROM volumes)");
  });
}
BENCHMARK(BM_ListVolumesRebuilt)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A volume's second chapter moves to its front and back again between
// calls, as a drag in the catalogue moves it.
void BM_ListVolumesReordered(benchmark::State& st) {
  auto& book = book_of(st);
  auto second = db::query_int64(book.conn(),
                                "SELECT id FROM chapters WHERE volume_id = (SELECT min(id) FROM "
                                "volumes) ORDER BY sort, id LIMIT 1 OFFSET 1");
  if (!second || !*second) std::abort();
  const std::string move =
      "UPDATE chapters SET sort = -sort - 1000000 WHERE id = " + std::to_string(**second);
  list_volumes_after(st, book, [&] { run_sql(book, move.c_str()); });
}
BENCHMARK(BM_ListVolumesReordered)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The first answer after the book is opened, as the page asks it at every
// open: nothing remembered on the new connection (the opening outside the
// time). Its floor is the bare read on a connection as new.
void BM_ListVolumesAfterOpen(benchmark::State& st) {
  const bench::BookShape shape{static_cast<int>(st.range(0)), 0};
  const auto& path = bench::bench_book(shape);
  std::size_t bytes = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto book = std::make_unique<bench::OpenedBench>(shape, path);
    st.ResumeTiming();
    bytes = list_volumes_bytes(*book);
    benchmark::DoNotOptimize(bytes);
    st.PauseTiming();
    book.reset();
    st.ResumeTiming();
  }
  st.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListVolumesAfterOpen)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SelectIdTitleAfterOpen(benchmark::State& st) {
  const bench::BookShape shape{static_cast<int>(st.range(0)), 0};
  const auto& path = bench::bench_book(shape);
  for (auto _ : st) {
    st.PauseTiming();
    auto book = std::make_unique<bench::OpenedBench>(shape, path);
    st.ResumeTiming();
    benchmark::DoNotOptimize(bench::read_ids_and_titles(book->conn()));
    st.PauseTiming();
    book.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_SelectIdTitleAfterOpen)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole answer written from the rows on a warm connection: inside a
// read transaction nothing is remembered or reused, as on a new connection.
void BM_ListVolumesWrittenWhole(benchmark::State& st) {
  auto& book = book_of(st);
  run_sql(book, "BEGIN");
  std::size_t bytes = 0;
  for (auto _ : st) {
    bytes = list_volumes_bytes(book);
    benchmark::DoNotOptimize(bytes);
  }
  run_sql(book, "COMMIT");
  st.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListVolumesWrittenWhole)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_WordStats(benchmark::State& st) {
  auto& book = book_of(st);
  for (auto _ : st) benchmark::DoNotOptimize(book.call("word_stats", nlohmann::json::object()));
}
BENCHMARK(BM_WordStats)->Arg(200)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same when the draft's total must be summed, as the first read after
// any change does: a total remembered for another draft leaves none for it.
void BM_WordStatsSummed(benchmark::State& st) {
  auto& book = book_of(st);
  for (auto _ : st) {
    chapters::remember_book_words(book.conn(), -1, 0);
    benchmark::DoNotOptimize(book.call("word_stats", nlohmann::json::object()));
  }
}
BENCHMARK(BM_WordStatsSummed)->Arg(200)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor: the id and title of every chapter, read into strings.
void BM_SelectIdTitle(benchmark::State& st) {
  auto& book = book_of(st);
  for (auto _ : st) benchmark::DoNotOptimize(bench::read_ids_and_titles(book.conn()));
}
BENCHMARK(BM_SelectIdTitle)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(3000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kCatalogueCeilings[] = {
    bench::add_ceiling("BM_CatalogueRead/200", "BM_SelectIdTitle/200", 3),
    bench::add_ceiling("BM_CatalogueRead/2000", "BM_SelectIdTitle/2000", 3),
    bench::add_ceiling("BM_CatalogueRead/10000", "BM_SelectIdTitle/10000", 3),
    // The command's answer, its text and envelope written (answer_bench has
    // the same through the dispatcher and the shells), from an unchanged
    // book and from one changed since the last answer.
    bench::add_ceiling("BM_ListVolumes/200", "BM_SelectIdTitle/200", 3),
    bench::add_ceiling("BM_ListVolumes/1000", "BM_SelectIdTitle/1000", 3),
    bench::add_ceiling("BM_ListVolumes/2000", "BM_SelectIdTitle/2000", 3),
    bench::add_ceiling("BM_ListVolumes/10000", "BM_SelectIdTitle/10000", 3),
    // After a chapter's row changed, or its text was saved, only its entry
    // is written again; after a volume changed or chapters moved, the
    // entries are put together again in the new order.
    bench::add_ceiling("BM_ListVolumesChanged/1000/real_time", "BM_SelectIdTitle/1000", 3),
    bench::add_ceiling("BM_ListVolumesChanged/2000/real_time", "BM_SelectIdTitle/2000", 3),
    bench::add_ceiling("BM_ListVolumesChanged/10000/real_time", "BM_SelectIdTitle/10000", 3),
    bench::add_ceiling("BM_ListVolumesSaved/1000/real_time", "BM_SelectIdTitle/1000", 3),
    bench::add_ceiling("BM_ListVolumesSaved/2000/real_time", "BM_SelectIdTitle/2000", 3),
    bench::add_ceiling("BM_ListVolumesSaved/10000/real_time", "BM_SelectIdTitle/10000", 3),
    // The first answer on a new connection, against the bare read warm and new.
    bench::add_ceiling("BM_ListVolumesAfterOpen/1000/real_time",
                       "BM_SelectIdTitleAfterOpen/1000/real_time", 0),
    bench::add_ceiling("BM_ListVolumesAfterOpen/10000/real_time", "BM_SelectIdTitle/10000", 0),
    bench::add_ceiling("BM_ListVolumesAfterOpen/10000/real_time",
                       "BM_SelectIdTitleAfterOpen/10000/real_time", 0),
    bench::add_ceiling("BM_ListVolumesWrittenWhole/10000", "BM_SelectIdTitle/10000", 0),
    bench::add_ceiling("BM_ListVolumesRebuilt/1000/real_time", "BM_SelectIdTitle/1000", 3),
    bench::add_ceiling("BM_ListVolumesReordered/1000/real_time", "BM_SelectIdTitle/1000", 3),
    bench::add_ceiling("BM_ListVolumesRebuilt/2000/real_time", "BM_SelectIdTitle/2000", 3),
    bench::add_ceiling("BM_ListVolumesReordered/2000/real_time", "BM_SelectIdTitle/2000", 3),
    bench::add_ceiling("BM_ListVolumesRebuilt/10000/real_time", "BM_SelectIdTitle/10000", 3),
    bench::add_ceiling("BM_ListVolumesReordered/10000/real_time", "BM_SelectIdTitle/10000", 3),
    bench::add_ceiling("BM_WordStats/200", "BM_SelectIdTitle/200", 3),
    bench::add_ceiling("BM_WordStats/2000", "BM_SelectIdTitle/2000", 3),
    bench::add_ceiling("BM_WordStats/10000", "BM_SelectIdTitle/10000", 3),
    bench::add_ceiling("BM_WordStatsSummed/200", "BM_SelectIdTitle/200", 3),
    bench::add_ceiling("BM_WordStatsSummed/2000", "BM_SelectIdTitle/2000", 3),
    bench::add_ceiling("BM_WordStatsSummed/10000", "BM_SelectIdTitle/10000", 3),
};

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
  for (auto _ : state) benchmark::DoNotOptimize(text::count_visible_chars(text));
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
