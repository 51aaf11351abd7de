// The continuation prompt of a 20,000-character chapter, built and fitted to
// its budget as every continuation and preview does, on books of 30, 1,000
// and 10,000 chapters of 3,000 characters with 200 cards named throughout
// (three facts each), a story weave of 500 tellings, 300 clue passages and
// relation plans. Held against the floor of bare SELECTs of the rows it reads
// (the chapter, its structure, the draft's chapter ids, the cards, the
// weave), and the large books against the 30-chapter one: the same prompt
// should cost about the same whatever the book's length. The 30-chapter book
// holds 30 tellings and 3 clues; BM_ContinuePromptAllClues/30 gives it the
// big books' 300 clues (ten a chapter), so that the two differ in length alone
// but for the tellings, which cannot outnumber the chapters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "bench/story_books.h"
#include "context/budget.h"
#include "context/prompt_assembly.h"
#include "continuation/continue_assembly.h"
#include "platform/memory.h"
#include "text/utf8.h"

namespace {

namespace qs = quillstead;

constexpr int kCards = 200;
constexpr int kTellings = 500;
constexpr int kClues = 300;
constexpr int kChapterChars = 20000;
constexpr int kStages = 4;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "continue prompt bench: %s failed\n", what);
  std::abort();
}

struct PromptBook {
  qs::bench::OpenedBench* bench = nullptr;
  qs::context::ContinueRequest request;
};

// The middle chapter gets the long text, cut into stages; the request
// continues the last stage at the chapter's end.
PromptBook& prompt_book(int chapters, bool all_clues = false) {
  static std::map<std::pair<int, bool>, PromptBook> books;
  auto& book = books[{chapters, all_clues}];
  if (book.bench) return book;
  book.bench = &qs::bench::own_opened_bench(
      {chapters, kCards}, "prompt-" + std::to_string(chapters) + (all_clues ? "-clues" : ""));
  auto& conn = book.bench->conn();
  // A short book has a telling for each chapter at most, and fewer clues
  // unless asked for all: each is placed in chapter 16 i modulo the count.
  qs::bench::add_story_material(conn, {chapters, std::min(kTellings, chapters),
                                       all_clues ? kClues : std::min(kClues, chapters / 8)});
  const auto chapter = book.bench->middle_chapter;
  const std::string text =
      qs::bench::chapter_text(chapters / 2, qs::bench::card_names(kCards), kChapterChars);
  const auto units = qs::text::utf16_length(text);
  std::string stages = "[";
  for (int i = 0; i < kStages; ++i) {
    if (i > 0) stages += ",";
    stages += R"({"title":"段)" + std::to_string(i) + R"(","startOffset":)" +
              std::to_string(units * i / kStages) + R"(,"endOffset":)" +
              std::to_string(units * (i + 1) / kStages) + R"(,"frameId":"f)" + std::to_string(i) +
              R"("})";
  }
  stages += "]";
  check(qs::db::execute(conn, "UPDATE chapters SET content = ?1 WHERE id = ?2", text, chapter)
            .has_value(),
        "chapter text");
  check(qs::db::execute(conn,
                        "INSERT OR REPLACE INTO ai_chapter_structures (chapter_id, source_text, "
                        "stages) VALUES (?1, ?2, ?3)",
                        chapter, text, stages)
            .has_value(),
        "stages");
  check(conn.exec("INSERT INTO entity_fields (entity_id, key, value, sort) "
                  "SELECT id, '身份', '捕快' || id, 1 FROM entities UNION ALL "
                  "SELECT id, '住处', '城北' || id, 2 FROM entities UNION ALL "
                  "SELECT id, '性情', '沉静' || id, 3 FROM entities")
            .has_value(),
        "facts");
  auto& r = book.request;
  r.chapter_id = chapter;
  r.base_text = text;
  r.insert_offset = units;
  r.frame_id = "f" + std::to_string(kStages - 1);
  r.note = "夜里有人来访，留下一面铜镜。";
  r.target_chars = 8000;
  return book;
}

void run_prompt(benchmark::State& st, PromptBook& book) {
  bool overflow = false;
  std::size_t chars = 0;
  qs::platform::release_free_memory();
  const double before = qs::bench::resident_mb();
  for (auto _ : st) {
    auto prompt = qs::continuation::assemble_continue_prompt(
        *book.bench->state->book_slot.value, book.request, qs::prefs::Prefs{},
        qs::continuation::ContinueMode::Prose, {});
    if (!prompt) {
      std::fprintf(stderr, "%s\n", prompt.error().debug().c_str());
      std::abort();
    }
    auto fitted = qs::context::fit_context_budget(std::move(*prompt));
    overflow = std::holds_alternative<qs::context::Overflow>(fitted);
    if (const auto* over = std::get_if<qs::context::Overflow>(&fitted)) chars = over->needed;
    if (const auto* ready = std::get_if<qs::context::FitReady>(&fitted)) chars = ready->input_chars;
    benchmark::DoNotOptimize(fitted);
  }
  // A scene that names some forty people overflows its fixed sections, as
  // it would for the author; the reads and the assembly are the same.
  st.counters["overflow"] = overflow ? 1 : 0;
  // The prompt's characters as the fitting counted them: the same on every book.
  st.counters["prompt_chars"] = static_cast<double>(chars);
  // What the runs leave held: the book's page cache, and what the heap
  // keeps of what they read.
  st.counters["rss_growth_MB"] = qs::bench::resident_mb() - before;
  // As a continuation run leaves it: the heap's free pages handed back.
  qs::platform::release_free_memory();
  st.counters["rss_after_run_MB"] = qs::bench::resident_mb() - before;
}

void BM_ContinuePrompt(benchmark::State& st) {
  run_prompt(st, prompt_book(static_cast<int>(st.range(0))));
}
BENCHMARK(BM_ContinuePrompt)
    ->Arg(30)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ContinuePromptAllClues(benchmark::State& st) {
  run_prompt(st, prompt_book(static_cast<int>(st.range(0)), true));
}
BENCHMARK(BM_ContinuePromptAllClues)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same prompt after each save of another chapter's text, as when the
// author writes on and continues: the save itself is not timed.
void BM_ContinuePromptAfterSave(benchmark::State& st) {
  auto& book = prompt_book(static_cast<int>(st.range(0)));
  auto& conn = book.bench->conn();
  const auto first = qs::db::query_int64(conn, "SELECT min(id) FROM live_chapters");
  check(first.has_value() && first->has_value(), "first chapter");
  auto text =
      qs::db::query_value<std::string>(conn, "SELECT content FROM chapters WHERE id = ?1", **first);
  check(text.has_value() && text->has_value(), "first text");
  const std::string texts[] = {**text + "又", **text};
  int round = 0;
  for (auto _ : st) {
    st.PauseTiming();
    check(qs::db::execute(conn, "UPDATE chapters SET content = ?1 WHERE id = ?2",
                          texts[round++ % 2], **first)
              .has_value(),
          "save");
    st.ResumeTiming();
    auto prompt = qs::continuation::assemble_continue_prompt(
        *book.bench->state->book_slot.value, book.request, qs::prefs::Prefs{},
        qs::continuation::ContinueMode::Prose, {});
    check(prompt.has_value(), "prompt");
    benchmark::DoNotOptimize(prompt);
  }
  if (round % 2 == 1)
    check(qs::db::execute(conn, "UPDATE chapters SET content = ?1 WHERE id = ?2", texts[1], **first)
              .has_value(),
          "text put back");
}
BENCHMARK(BM_ContinuePromptAfterSave)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: the rows the assembly reads, selected and touched once.
void BM_ContinuePrompt_floor(benchmark::State& st) {
  auto& book = prompt_book(static_cast<int>(st.range(0)));
  auto& conn = book.bench->conn();
  const char* reads[] = {
      "SELECT content, draft_id FROM live_chapters WHERE id = ?1",
      "SELECT source_text, stages FROM ai_chapter_structures WHERE chapter_id = ?1",
      "SELECT id, arc_id FROM live_chapters WHERE draft_id = 1 ORDER BY volume_id, sort, id",
      "SELECT e.id, e.name, e.type, a.alias FROM entities e LEFT JOIN entity_aliases a "
      "ON a.entity_id = e.id WHERE e.deleted_at IS NULL",
      "SELECT document FROM story_weave",
  };
  for (auto _ : st) {
    std::size_t sink = 0;
    for (const char* sql : reads) {
      auto stmt = conn.prepare(sql);
      check(stmt.has_value(), sql);
      if (std::string_view(sql).find("?1") != std::string_view::npos)
        stmt->bind(1, book.request.chapter_id);
      auto walked = qs::db::for_each_row(*stmt, [&](const qs::db::Statement& row) {
        sink += row.column_type(0) == SQLITE_TEXT ? row.text_view(0).size() : 1;
      });
      check(walked.has_value(), sql);
    }
    benchmark::DoNotOptimize(sink);
  }
}
BENCHMARK(BM_ContinuePrompt_floor)
    ->Arg(30)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

[[maybe_unused]] const int kPromptRatio = qs::bench::add_ceiling(
    "BM_ContinuePrompt/30/real_time", "BM_ContinuePrompt_floor/30/real_time", 0);
[[maybe_unused]] const int kLargeRatio = qs::bench::add_ceiling(
    "BM_ContinuePrompt/10000/real_time", "BM_ContinuePrompt_floor/10000/real_time", 0);
// The long books against the short one, for the same prompt.
[[maybe_unused]] const int kThousandGrowth =
    qs::bench::add_ceiling("BM_ContinuePrompt/1000/real_time", "BM_ContinuePrompt/30/real_time", 0);
[[maybe_unused]] const int kPromptGrowth = qs::bench::add_ceiling(
    "BM_ContinuePrompt/10000/real_time", "BM_ContinuePrompt/30/real_time", 3);
[[maybe_unused]] const int kSameCluesGrowth = qs::bench::add_ceiling(
    "BM_ContinuePrompt/10000/real_time", "BM_ContinuePromptAllClues/30/real_time", 3);
}  // namespace
