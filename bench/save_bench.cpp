// The editor's autosave through the "save_chapter" command, end to end in
// process (arguments, book check, transaction, snapshot rule, mention
// re-index over every card, anchors, AI state, writing log, statistics,
// answer): in books of 200, 2,000 and 10,000 chapters, and in the book of
// 2,000 chapters with 500 cards against a bare UPDATE of the same row.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "db/sqlite.h"
#include "text/hash.h"

namespace {

using namespace quillstead;
using bench::BookShape;

BookShape shape_of(const benchmark::State& st) {
  return {static_cast<int>(st.range(0)), static_cast<int>(st.range(1))};
}

// The stored text of the saved chapter and the same with one character
// changed; saves alternate between the two.
struct SaveTexts {
  std::string a;
  std::string b;
  std::string hash_a = text::content_hash(a);
  std::string hash_b = text::content_hash(b);
};

SaveTexts save_texts(bench::OpenedBench& book) {
  auto stored = db::query_text(book.conn(), "SELECT content FROM chapters WHERE id = " +
                                                std::to_string(book.middle_chapter));
  if (!stored || !*stored) std::abort();
  auto changed = bench::with_one_change(**stored);
  return {std::move(**stored), std::move(changed)};
}

// Saves the middle chapter's other text, as the editor sends it: with the
// hash of the text it replaces.
void save_other_text(bench::OpenedBench& book, const SaveTexts& texts, bool& flip) {
  flip = !flip;
  benchmark::DoNotOptimize(
      book.call("save_chapter", {{"chapterId", book.middle_chapter},
                                 {"content", flip ? texts.b : texts.a},
                                 {"expectedHash", flip ? texts.hash_a : texts.hash_b}}));
}

void BM_SaveChapter(benchmark::State& st) {
  auto& book = bench::opened_bench(shape_of(st));
  const auto texts = save_texts(book);
  bool flip = false;
  for (auto _ : st) save_other_text(book, texts, flip);
  auto mentions = db::query_int64(book.conn(), "SELECT count(*) FROM mentions WHERE chapter_id = " +
                                                   std::to_string(book.middle_chapter));
  st.counters["mentions"] = mentions && *mentions ? static_cast<double>(**mentions) : 0;
}
BENCHMARK(BM_SaveChapter)
    ->Args({200, 0})
    ->Args({2000, 0})
    ->Args({10000, 0})
    ->Args({2000, 500})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: writing the same texts into the same row, nothing else.
void BM_BareUpdateOfTheRow(benchmark::State& st) {
  auto& book = bench::opened_bench(shape_of(st));
  const auto texts = save_texts(book);
  bool flip = false;
  for (auto _ : st) {
    flip = !flip;
    if (!db::execute(book.conn(), "UPDATE chapters SET content = ?1 WHERE id = ?2",
                     std::string_view(flip ? texts.b : texts.a), book.middle_chapter)) {
      st.SkipWithError("update failed");
      return;
    }
  }
}
BENCHMARK(BM_BareUpdateOfTheRow)->Args({2000, 500})->Unit(benchmark::kMillisecond)->UseRealTime();

// A long chapter: 20,000 characters naming one of 500 cards every 40, saved
// through the command against a bare UPDATE of the same row.
constexpr BookShape kLongChapters{200, 500, 20000};

// A save through the command, and a bare UPDATE of the same row, on a book of `Shape`.
template <const BookShape& Shape>
void save_through_command(benchmark::State& st) {
  auto& book = bench::opened_bench(Shape);
  const auto texts = save_texts(book);
  bool flip = false;
  for (auto _ : st) save_other_text(book, texts, flip);
}

template <const BookShape& Shape>
void bare_update(benchmark::State& st) {
  auto& book = bench::opened_bench(Shape);
  const auto texts = save_texts(book);
  bool flip = false;
  for (auto _ : st) {
    flip = !flip;
    if (!db::execute(book.conn(), "UPDATE chapters SET content = ?1 WHERE id = ?2",
                     std::string_view(flip ? texts.b : texts.a), book.middle_chapter)) {
      st.SkipWithError("update failed");
      return;
    }
  }
}

void BM_SaveLongChapter(benchmark::State& st) { save_through_command<kLongChapters>(st); }
BENCHMARK(BM_SaveLongChapter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareUpdateOfLongChapter(benchmark::State& st) { bare_update<kLongChapters>(st); }
BENCHMARK(BM_BareUpdateOfLongChapter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same chapter length in the long book of 2,000 chapters with 500 cards.
constexpr BookShape kLongChaptersLongBook{2000, 500, 20000};

void BM_SaveLongChapterInLongBook(benchmark::State& st) {
  save_through_command<kLongChaptersLongBook>(st);
}
BENCHMARK(BM_SaveLongChapterInLongBook)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareUpdateOfLongChapterInLongBook(benchmark::State& st) {
  bare_update<kLongChaptersLongBook>(st);
}
BENCHMARK(BM_BareUpdateOfLongChapterInLongBook)->Unit(benchmark::kMillisecond)->UseRealTime();

[[maybe_unused]] const int kSaveCeilings[] = {
    bench::add_ceiling("BM_SaveLongChapterInLongBook/real_time",
                       "BM_BareUpdateOfLongChapterInLongBook/real_time", 3),
    bench::add_ceiling("BM_SaveLongChapter/real_time", "BM_BareUpdateOfLongChapter/real_time", 3),
    bench::add_ceiling("BM_SaveChapter/10000/0/real_time", "BM_SaveChapter/200/0/real_time", 1.5),
    bench::add_ceiling("BM_SaveChapter/2000/500/real_time",
                       "BM_BareUpdateOfTheRow/2000/500/real_time", 3),
};

}  // namespace
