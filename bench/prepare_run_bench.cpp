// Preparing an analysis run of the whole book, 5,000 chapters of 2,000
// characters (10 million characters), against its floor: a plain scan of the
// same text, every chapter read and its visible characters counted. Once on
// a book never analysed (every chapter read whole, structure and arcs due for
// all) and once on an analysed book where one chapter in ten was edited; the
// edited book also against a scan that reads its stored baseline texts too.
// Five runs of each; the table keeps the fastest against its floor.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ai_run/prepare.h"
#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "structure/material.h"
#include "text/hash.h"
#include "text/word_count.h"

namespace {

using namespace quillstead;

constexpr bench::BookShape kShape{5000, 0, 2000};

std::int64_t plain_scan(db::Connection& conn) {
  std::int64_t visible = 0;
  auto rows = conn.prepare(
      "SELECT id, title, content FROM chapters WHERE draft_id = 1 AND deleted_at IS NULL");
  if (!rows) std::abort();
  while (rows->step().value_or(false)) visible += text::count_visible_chars(rows->text(2));
  return visible;
}

// The plain scan that also reads every stored baseline text the run compares
// with: the extraction, structure and arc sources, each set against the
// chapter's text in place.
std::int64_t scan_with_baselines(db::Connection& conn) {
  std::int64_t visible = 0;
  auto rows = conn.prepare(
      "SELECT c.content, l.source_text, s.source_text, s.analysis_source, "
      "s.primary_analysis_source, a.source_text FROM chapters c "
      "LEFT JOIN ai_chapters l ON l.chapter_id = c.id "
      "LEFT JOIN ai_chapter_structures s ON s.chapter_id = c.id "
      "LEFT JOIN ai_chapter_arcs a ON a.chapter_id = c.id "
      "WHERE c.draft_id = 1 AND c.deleted_at IS NULL");
  if (!rows) std::abort();
  while (rows->step().value_or(false)) {
    const std::string content = rows->text(0);
    visible += text::count_visible_chars(content);
    for (int i = 1; i <= 5; ++i) visible += rows->text_view(i) == content ? 0 : 1;
  }
  return visible;
}

void prepare_whole_book(benchmark::State& st, db::Connection& conn) {
  std::size_t tasks = 0;
  for (auto _ : st) {
    auto run = ai::run::prepare_ai_run(conn, false, std::nullopt, std::nullopt, false);
    if (!run) std::abort();
    tasks = run->extraction_tasks.size();
    benchmark::DoNotOptimize(run);
  }
  st.counters["extraction_tasks"] = static_cast<double>(tasks);
}

void scan(benchmark::State& st, db::Connection& conn,
          std::int64_t (*read)(db::Connection&) = plain_scan) {
  std::int64_t visible = 0;
  for (auto _ : st) {
    visible = read(conn);
    benchmark::DoNotOptimize(visible);
  }
  st.counters["visible_chars"] = static_cast<double>(visible);
}

db::Connection& fresh_book() { return bench::opened_bench(kShape).conn(); }

// Every chapter analysed on its text, then one in ten edited in one place.
db::Connection& analysed_book() {
  static db::Connection& conn = []() -> db::Connection& {
    auto& c = bench::own_opened_bench(kShape, "prepare-run-analysed").conn();
    std::vector<std::pair<std::int64_t, std::string>> chapters;
    auto rows = c.prepare("SELECT id, content FROM chapters WHERE draft_id = 1");
    if (!rows) std::abort();
    while (rows->step().value_or(false)) chapters.emplace_back(rows->int64(0), rows->text(1));
    if (!c.exec("BEGIN IMMEDIATE")) std::abort();
    for (const auto& [id, content] : chapters) {
      const std::string hash = text::text_fingerprint(content);
      if (!db::execute(c,
                       "INSERT OR REPLACE INTO ai_chapters (chapter_id, text_hash, source_text) "
                       "VALUES (?1, ?2, ?3)",
                       id, hash, content) ||
          !db::execute(c,
                       "INSERT OR REPLACE INTO ai_chapter_structures (chapter_id, source_text, "
                       "stages, analysis_source, primary_analysis_source) VALUES (?1, ?2, '[]', "
                       "?2, ?2)",
                       id, content) ||
          !db::execute(c,
                       "INSERT OR REPLACE INTO ai_chapter_arcs (chapter_id, source_text) VALUES "
                       "(?1, ?2)",
                       id, content))
        std::abort();
      if (id % 10 == 0 && !db::execute(c, "UPDATE chapters SET content = ?2 WHERE id = ?1", id,
                                       bench::with_one_change(content)))
        std::abort();
    }
    if (!c.exec("DELETE FROM meta WHERE key = 'ai_changes_dirty'; COMMIT")) std::abort();
    return c;
  }();
  return conn;
}

void BM_PrepareRunNewBook(benchmark::State& st) { prepare_whole_book(st, fresh_book()); }
void BM_PrepareRunNewBookScan(benchmark::State& st) { scan(st, fresh_book()); }
void BM_PrepareRunEdited(benchmark::State& st) { prepare_whole_book(st, analysed_book()); }
void BM_PrepareRunEditedScan(benchmark::State& st) { scan(st, analysed_book()); }
void BM_PrepareRunEditedScanBaselines(benchmark::State& st) {
  scan(st, analysed_book(), scan_with_baselines);
}

BENCHMARK(BM_PrepareRunNewBook)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareRunNewBookScan)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareRunEdited)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareRunEditedScan)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareRunEditedScanBaselines)->Repetitions(5)->Unit(benchmark::kMillisecond);

// The structure material alone, for every chapter of the new book as the
// run's preparation builds it (pieces only) and as the structure phase
// writes it (with its lines), against a plain scan of the same texts held
// in memory: each read and its visible characters counted. The pieces are
// held to three times the scan, the lines only shown.
const std::vector<std::string>& new_book_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    auto rows = fresh_book().prepare(
        "SELECT content FROM chapters WHERE draft_id = 1 AND deleted_at IS NULL ORDER BY id");
    if (!rows) std::abort();
    while (rows->step().value_or(false)) out.push_back(rows->text(0));
    return out;
  }();
  return texts;
}

void build_materials(benchmark::State& st, bool with_chunks) {
  const auto& texts = new_book_texts();
  std::size_t pieces = 0;
  for (auto _ : st) {
    pieces = 0;
    for (const std::string& text : texts) {
      const ai::structure::ChapterWalk walk(text);
      if (walk.table.paragraph_count() == 0) continue;
      const auto material = ai::structure::build_structure_material(walk, std::nullopt, {}, false,
                                                                    {}, false, false, with_chunks);
      pieces += material.pieces.size();
      benchmark::DoNotOptimize(material);
    }
  }
  st.counters["pieces"] = static_cast<double>(pieces);
}

void BM_StructureMaterialNewBook(benchmark::State& st) { build_materials(st, false); }
void BM_StructureMaterialNewBookLines(benchmark::State& st) { build_materials(st, true); }
void BM_StructureMaterialNewBookScan(benchmark::State& st) {
  const auto& texts = new_book_texts();
  std::int64_t visible = 0;
  for (auto _ : st) {
    visible = 0;
    for (const std::string& text : texts) visible += text::count_visible_chars(text);
    benchmark::DoNotOptimize(visible);
  }
  st.counters["visible_chars"] = static_cast<double>(visible);
}

BENCHMARK(BM_StructureMaterialNewBook)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StructureMaterialNewBookLines)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StructureMaterialNewBookScan)->Repetitions(5)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kPrepareCeilings[] = {
    bench::add_ceiling("BM_PrepareRunNewBook", "BM_PrepareRunNewBookScan", 2),
    bench::add_ceiling("BM_PrepareRunEdited", "BM_PrepareRunEditedScan", 2),
    bench::add_ceiling("BM_PrepareRunEdited", "BM_PrepareRunEditedScanBaselines", 2),
    bench::add_ceiling("BM_StructureMaterialNewBook", "BM_StructureMaterialNewBookScan", 3),
    bench::add_ceiling("BM_StructureMaterialNewBookLines", "BM_StructureMaterialNewBookScan", 0),
};

}  // namespace
