// The script-weave helpers on long screenplays. The quote over 100 episodes
// of 30 scenes is shown beside a bare read of the episodes' rows with their
// line arrays parsed (target at most 2x); the tellings preview over 500
// episodes and a 2,000-event novel weave beside a strict parse of both
// documents (target at most 3x). The ratios are printed, not held.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/ceilings.h"
#include "db/sqlite.h"
#include "llm/chat.h"
#include "script/script_line.h"
#include "script_weave/analysis.h"
#include "script_weave/weave_context.h"
#include "weave/format.h"
#include "weave/script_story.h"
#include "weave/store.h"
#include "work/new_book.h"

namespace {

namespace fs = std::filesystem;
using namespace quillstead;

// Times two script-weave operations, each beside a cheaper floor run over the same data, so that a
// ratio shows the cost of the work itself. The test books are function-local statics, built on
// first use before the timed loop starts and then shared by an operation and its floor. Setup
// writes chapters in one transaction and the weave in another, as nested ones would fail. Failed
// steps abort the process, so no time is taken from a broken book.
constexpr std::int64_t kDay = 1440;
constexpr std::int64_t k2025 = 28928160;

// The folder is wiped once per process, inside the static's initialiser. Later calls must only
// return the path: wiping again would delete the files of a book that is already open.
fs::path bench_folder() {
  static const fs::path dir = [] {
    fs::path d = fs::path(QS_BENCH_BOOK_CACHE) / "script-weave";
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Unlike assert, this still evaluates its argument when NDEBUG is set, which matters because
// callers pass statements that do the actual writing.
void must(bool ok) {
  if (!ok) std::abort();
}

db::Connection new_book(const fs::path& path, bool script) {
  auto made = work::create_new_book_file(
      path, "长夜", [script](db::Connection& c) { return work::seed_first_draft(c, script); });
  must(made.has_value());
  return std::move(made->conn);
}

std::int64_t script_draft(db::Connection& conn) {
  // The outer dereference opens the call's result and the inner one the row's value, neither
  // checked here, so the book must already hold a script draft.
  return **db::query_value<std::int64_t>(conn, "SELECT id FROM drafts WHERE kind='script'");
}

// The caller must have no transaction open, since SQLite refuses a BEGIN inside another.
void save_weave(db::Connection& conn, const weave::Document& d) {
  must(conn.exec("BEGIN IMMEDIATE").has_value());
  must(weave::save_story_weave(conn, 0, d, false).has_value());
  must(conn.exec("COMMIT").has_value());
}

// `episodes` episodes of `scenes` scenes, each a heading with a cast and
// three body lines; the ids are returned in order.
std::vector<std::int64_t> write_episodes(db::Connection& conn, int episodes, int scenes) {
  const auto draft = script_draft(conn);
  const auto volume = **db::query_value<std::int64_t>(
      conn, "SELECT id FROM volumes WHERE draft_id=?1 LIMIT 1", draft);
  must(conn.exec("BEGIN IMMEDIATE").has_value());
  // Empties the whole table, whatever the draft, so seeded chapters don't add to the count and the
  // book holds exactly `episodes` rows.
  must(db::execute(conn, "DELETE FROM chapters").has_value());
  std::vector<std::int64_t> ids;
  for (int e = 0; e < episodes; ++e) {
    std::string text, lines = "[";
    for (int s = 0; s < scenes; ++s) {
      // The text and the line array must stay in step: each scene adds four text lines here and
      // four array entries below, so 30 scenes give 120 of both. The newline goes before every
      // scene but the first, which leaves no empty line at the end.
      text += (s ? "\n" : "") + std::string("客栈") + std::to_string(s) +
              "\n林照推门进来，四下看了看。\n林照：店家，打尖。\n店小二迎上来，把肩上的布巾一甩。";
      lines += std::string(s ? "," : "") + R"({"k":"h","sid":"scene-)" + std::to_string(s + 1) +
               R"(","hf":1,"tm":"夜","ie":"内","cs":["林照","店小二"]},"a","s","a")";
    }
    must(db::execute(conn,
                     "INSERT INTO chapters (volume_id, draft_id, title, sort, content, "
                     "script_lines) VALUES (?1,?2,?3,?4,?5,?6)",
                     volume, draft, "第" + std::to_string(e + 1) + "集", std::int64_t{e}, text,
                     lines + "]")
             .has_value());
    // Read straight after the insert, as the next one replaces it. Position e in the result is
    // therefore the episode with sort e.
    ids.push_back(conn.last_insert_rowid());
  }
  must(conn.exec("COMMIT").has_value());
  return ids;
}

struct QuoteBook {
  // Declared before the connection because members are initialised in declaration order and the
  // connection's initialiser uses this path.
  fs::path path = bench_folder() / "quote.dirad";
  db::Connection conn;
  std::int64_t draft = 0;
  QuoteBook() : conn(new_book(path, true)) {
    draft = script_draft(conn);
    write_episodes(conn, 100, 30);
    weave::Document d;
    d.axis_range = weave::AxisRange{k2025, k2025 + kDay};
    d.tracks = {{"t1", "主线", 0, false}, {"t2", "暗线", 1, false}};
    save_weave(conn, d);
  }
};

QuoteBook& quote_book() {
  static QuoteBook book;
  return book;
}

void BM_ScriptWeaveQuote(benchmark::State& st) {
  auto& b = quote_book();
  for (auto _ : st) {
    // Collecting stays inside the loop, so the measured time covers reading the book as well as
    // working out the quote.
    auto input = ai::script_weave::collect_script_weave_input(b.conn, b.draft);
    must(input.has_value());
    auto q = ai::script_weave::quote_script_weave(
        *input, ai::llm::prices_of(ai::llm::Service::DeepSeek), "DeepSeek");
    benchmark::DoNotOptimize(q.max_fen);
  }
}
BENCHMARK(BM_ScriptWeaveQuote)->Unit(benchmark::kMillisecond);

// The floor: the episodes' rows and their line arrays, read and parsed.
void BM_ScriptWeaveQuoteFloor(benchmark::State& st) {
  auto& b = quote_book();
  for (auto _ : st) {
    std::size_t lines = 0;
    must(db::for_each_row(
             b.conn, "SELECT content, script_lines FROM live_chapters WHERE draft_id=?1",
             [&](const db::Statement& row) {
               auto parsed = script::parse_script_lines(row.text_view(1));
               // A line array that fails to parse adds nothing to the count and does not stop the
               // run.
               lines += parsed ? parsed->size() : 0;
               benchmark::DoNotOptimize(row.text_view(0).size());
             },
             b.draft)
             .has_value());
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_ScriptWeaveQuoteFloor)->Unit(benchmark::kMillisecond);

// A novel of 500 chapters whose weave tells 2,000 events, four to a chapter,
// over 10 parts; a screenplay in a file of its own with 500 episodes, each
// made from one chapter, and a weave that tells nothing yet.
struct PreviewBooks {
  fs::path novel_path = bench_folder() / "novel.dirad";
  fs::path script_path = bench_folder() / "script.dirad";
  db::Connection novel;
  db::Connection script;
  std::int64_t draft = 0;
  weave::Document script_doc;
  std::string novel_text, script_text;

  PreviewBooks() : novel(new_book(novel_path, false)), script(new_book(script_path, true)) {
    const auto volume =
        **db::query_value<std::int64_t>(novel, "SELECT id FROM volumes WHERE draft_id=1 LIMIT 1");
    must(novel.exec("BEGIN IMMEDIATE").has_value());
    must(db::execute(novel, "DELETE FROM chapters").has_value());
    std::vector<std::int64_t> chapters;
    for (int i = 0; i < 500; ++i) {
      must(db::execute(novel,
                       "INSERT INTO chapters (volume_id, draft_id, title, sort) VALUES "
                       "(?1,1,'章',?2)",
                       volume, std::int64_t{i})
               .has_value());
      chapters.push_back(novel.last_insert_rowid());
    }
    must(novel.exec("COMMIT").has_value());

    weave::Document d;
    d.axis_range = weave::AxisRange{k2025, k2025 + 2000 * kDay};
    for (int t = 0; t < 20; ++t)
      d.tracks.push_back({"t" + std::to_string(t), "线" + std::to_string(t),
                          static_cast<std::uint32_t>(t), false});
    for (int p = 0; p < 10; ++p) {
      weave::Part part;
      part.id = "p" + std::to_string(p);
      part.title = "篇" + std::to_string(p);
      part.chapters = 50;
      d.parts.push_back(std::move(part));
    }
    for (int i = 0; i < 2000; ++i) {
      weave::Fact e;
      e.id = "e" + std::to_string(i);
      e.title = "事件" + std::to_string(i);
      e.track = "t" + std::to_string(i % 20);
      // Event i fills day i of the axis: event 0 starts at its beginning, and event 1999 ends
      // exactly at its end, 2,000 days on.
      e.start = k2025 + i * kDay;
      e.end = e.start + kDay;
      e.note = "这一天发生的事，写得稍长一些，好让文档接近真实的大小。";
      // Copied, not moved, because the occurrence below still needs the event's id.
      d.facts.push_back(e);
      // Four events in a row share a chapter, and the occurrence stores the chapter's place within
      // its part. Event 1234 falls in chapter 308, which is part 6, chapter 8.
      const int chapter = i / 4;
      d.parts[static_cast<std::size_t>(chapter / 50)].occurrences.push_back(
          {"o" + e.id,
           e.id,
           std::nullopt,
           static_cast<std::uint32_t>(chapter % 50),
           1,
           "要点",
           {}});
    }
    save_weave(novel, d);
    novel_text = weave::weave_document_text(d);

    draft = script_draft(script);
    const auto episodes = write_episodes(script, 500, 2);
    must(script.exec("BEGIN IMMEDIATE").has_value());
    // Episode i is tied to chapter i of the novel by id alone, as the two books are separate
    // files. Both id lists are in sort order.
    for (int i = 0; i < 500; ++i)
      must(db::execute(script,
                       "INSERT INTO script_sources (chapter_id, source_draft_id, "
                       "source_chapter_id) VALUES (?1,1,?2)",
                       episodes[static_cast<std::size_t>(i)], chapters[static_cast<std::size_t>(i)])
               .has_value());
    must(script.exec("COMMIT").has_value());
    auto loaded = weave::load_story_weave(script);
    must(loaded.has_value());
    script_doc = loaded->document;
    script_text = weave::weave_document_text(script_doc);
  }
};

PreviewBooks& preview_books() {
  static PreviewBooks books;
  return books;
}

void BM_DiradPreview(benchmark::State& st) {
  auto& b = preview_books();
  for (auto _ : st) {
    // Opened anew in each iteration, so the time includes opening the novel and loading its weave.
    // The setup has committed by then, so this second connection sees all of it.
    auto ro = db::Connection::open(b.novel_path, db::Connection::Mode::ReadOnly);
    must(ro.has_value());
    auto context = ai::script_weave::load_weave_context(*ro);
    must(context.has_value());
    auto projected = weave::check_weave_for_script(*context, b.script, b.draft, b.script_doc);
    must(projected.has_value());
    // Each of the 500 chapters has an episode and tells four events, so all 2,000 must come
    // through. A smaller result would make the preview look faster than it is.
    if (projected->projected_ids.size() != 2000) std::abort();
    benchmark::DoNotOptimize(weave::weave_document_text(projected->document).size());
  }
}
BENCHMARK(BM_DiradPreview)->Unit(benchmark::kMillisecond);

void BM_DiradPreviewFloor(benchmark::State& st) {
  auto& b = preview_books();
  for (auto _ : st) {
    // Both texts were made during setup, so the floor touches no database.
    auto novel = weave::parse_weave_document(b.novel_text);
    auto script = weave::parse_weave_document(b.script_text);
    must(novel.has_value() && script.has_value());
    benchmark::DoNotOptimize(novel->facts.size() + script->facts.size());
  }
}
BENCHMARK(BM_DiradPreviewFloor)->Unit(benchmark::kMillisecond);

// The array exists for its initialisers, which register the pairs before main runs. The names must
// match the registered benchmarks exactly; the last argument is the highest ratio wanted.
[[maybe_unused]] const int kScriptWeaveCeilings[] = {
    bench::add_ceiling("BM_ScriptWeaveQuote", "BM_ScriptWeaveQuoteFloor", 2),
    bench::add_ceiling("BM_DiradPreview", "BM_DiradPreviewFloor", 3),
};

}  // namespace
