// What the screenplay page asks of a draft, against their floors in the same
// run: one episode read whole for the page (3,000 lines, then 6,000; read
// again unchanged, and read right after an edit) against bare SELECTs of its
// rows (chapter, adaptation, sources, plan); and the
// quality reminders of a conversion of 100 episodes of 300 lines (then 200)
// against reading those episodes; and script_export of a whole draft of 100
// episodes of 3,000 lines (about 24 MB, then 200) in plain text and
// Fountain against writing the same bytes; and the episode list of the draft
// of 100 (then 200) episodes read fresh against the SQL read of its rows. Ratios are printed, never
// held.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench/ceilings.h"
#include "bench/temp_folder.h"
#include "chapters/catalogue.h"
#include "commands/script/script_quality.h"
#include "convert/episode_answer.h"
#include "db/sqlite.h"
#include "json/writer.h"
#include "platform/export_target.h"
#include "screenplay/screenplay_export.h"
#include "script/conversion_undo.h"
#include "script/script_line.h"
#include "work/new_book.h"

namespace {

using namespace quillstead;
namespace fs = std::filesystem;

// Being [[noreturn]], it lets callers dereference a result right after checking it. std::abort
// runs no destructors, so nothing is unwound on the way out.
[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "screenplay page bench: %s\n", why.c_str());
  std::abort();
}

// An episode of `lines` lines: a heading with its cast every `scene` lines,
// speech, action with names, now and then a close-up or a flashback.
std::pair<std::string, std::string> episode_text(int lines, int scene, int seed) {
  // The text and the records run in parallel: each pass adds one line and one record, and a change
  // to one branch must keep that pairing.
  std::string text;
  std::vector<script::ScriptLine> records;
  for (int i = 0; i < lines; ++i) {
    // The break goes before every line but the first, so the text ends without one and has exactly
    // `lines` lines.
    if (i) text += '\n';
    const std::string who = "角色" + std::to_string((seed * 7 + i) % 20);
    // The heading test must come first: with scenes of 100 lines, i = 100 also satisfies i % 3 ==
    // 1 and would otherwise turn into speech.
    if (i % scene == 0) {
      auto h = script::ScriptLine::object(script::LineKind::Heading);
      h.sid = "scene-" + std::to_string(i / scene + 1);
      h.hf = 1;
      h.tm = "夜";
      h.ie = "内";
      // One person is cast by card id and one by name. The ids run from 1 to 20, the cards that
      // make_book() inserts; at i = 30 the id is 11.
      h.cs = std::vector<script::CastRef>{std::int64_t{1 + i % 20}, who};
      records.push_back(std::move(h));
      text += "山门外";
    } else if (i % 3 == 1) {
      records.push_back(script::ScriptLine::bare(script::LineKind::Speech));
      text += who + "（低声）：这一句话说得不长也不短，恰好二十来个字吧。";
    } else if (i % 17 == 0) {
      // Multiples of 17 that reach this branch alternate by parity: i = 51 writes the return line,
      // i = 68 the opening of a flashback. i = 34 does not get here, since 34 % 3 is 1 and it is
      // already speech.
      records.push_back(script::ScriptLine::bare(script::LineKind::Flash));
      text += i % 34 == 0 ? "[闪回]" + who + "走进雨里。" : "[切回]";
    } else {
      // A close-up is told apart by its text alone; its record is the same bare Action. The other
      // wording holds the phrase that BM_ScriptEpisodeGetAfterSceneEdit searches for, so the two
      // must change together.
      records.push_back(script::ScriptLine::bare(script::LineKind::Action));
      text +=
          i % 11 == 0 ? "特写：" + who + "的手。" : who + "推开门，看向远处的山峦。风吹过衣角。";
    }
  }
  return {std::move(text), script::write_script_lines(records)};
}

// Members are destroyed in reverse order, so conn goes before dir, the folder that holds its file.
// Keep dir declared first.
struct ScriptBook {
  bench::TempFolder dir;
  fs::path path;
  db::Connection conn;
  std::vector<std::int64_t> episodes;
  std::int64_t draft = 0;
};

// Creates a book file with its script draft, then fills in the cards, the episodes with their
// adaptation and source rows, and the conversion record. Any failure ends the run, so a returned
// book is complete and committed.
std::unique_ptr<ScriptBook> make_book(int episodes, int lines, int scene) {
  auto out = std::make_unique<ScriptBook>();
  out->path = out->dir.path() / "剧.dirad";
  auto made = work::create_new_book_file(
      out->path, "剧", [](db::Connection& c) { return work::seed_first_draft(c, true); });
  if (!made) give_up(made.error().debug());
  out->conn = std::move(made->conn);
  auto& c = out->conn;
  auto draft = db::query_int64(c, "SELECT id FROM drafts WHERE kind='script'");
  // The outer test catches a failed query, the inner one a query that found no row.
  if (!draft || !*draft) give_up("no screenplay draft");
  out->draft = **draft;
  // One transaction spans all the inserts up to COMMIT, which spares the setup a commit for every
  // statement.
  if (!c.exec("BEGIN")) give_up("begin");
  // Card 20 is named with 20 % 20 = 0, so the cards cover the names 0 to 19 that episode_text()
  // uses.
  for (int p = 1; p <= 20; ++p)
    if (!db::execute(c, "INSERT INTO entities(id, type, name) VALUES(?1, 'person', ?2)", p,
                     "角色" + std::to_string(p % 20)))
      give_up("card");
  // The length matches the source offsets 0 to 4000 written with each adaptation.
  const std::string snapshot(4000, 'x');
  for (int e = 0; e < episodes; ++e) {
    auto [text, records] = episode_text(lines, scene, e);
    // The placeholders are out of order in VALUES: ?4 is the draft and ?3 the records, while the
    // arguments are bound by number.
    if (!db::execute(c,
                     "INSERT INTO chapters (title, sort, content, draft_id, script_lines) "
                     "VALUES ('集', ?1, ?2, ?4, ?3)",
                     e + 10, text, records, out->draft))
      give_up("insert");
    // Read at once, because the inserts below may change the connection's last row id.
    const auto id = c.last_insert_rowid();
    out->episodes.push_back(id);
    if (!db::execute(c,
                     "INSERT INTO script_adaptations(chapter_id, source_snapshot, "
                     "source_start_offset, source_end_offset) VALUES(?1, ?2, 0, 4000)",
                     id, snapshot) ||
        !db::execute(c,
                     "INSERT INTO script_sources(chapter_id, source_draft_id, "
                     "source_chapter_id) VALUES(?1, 1, 7)",
                     id))
      give_up("adaptation");
  }
  // The record names every episode of the book, so the whole draft counts as one conversion.
  script::ConversionUndo record;
  record.path = (out->dir.path() / "转换前.dirad").string();
  for (auto id : out->episodes) record.episodes.push_back({id, ""});
  if (!script::save_conversion_undo(record, c)) give_up("record");
  if (!c.exec("COMMIT")) give_up("commit");
  return out;
}

// The four episode benchmarks share this book for a given line count, so one that changes it must
// put it back before it returns. operator[] leaves an empty pointer for a new count, and that
// triggers the build.
ScriptBook& episode_book(int lines) {
  static std::map<int, std::unique_ptr<ScriptBook>> books;
  auto& b = books[lines];
  if (!b) b = make_book(1, lines, 30);
  return *b;
}

// Each episode has 300 lines in scenes of 100, hence three scenes. The quality and the episode
// list benchmarks use the same book, and the titles set by BM_ScriptQualityFresh stay in it.
ScriptBook& quality_book(int episodes) {
  static std::map<int, std::unique_ptr<ScriptBook>> books;
  auto& b = books[episodes];
  if (!b) b = make_book(episodes, 300, 100);
  return *b;
}

// Binds id as ?1 and adds the size of every column to total, so each value is really fetched.
// total is not reset, which lets a caller sum several queries.
void read_all_columns(db::Connection& conn, std::string_view sql, std::int64_t id,
                      std::size_t& total) {
  auto walked = db::for_each_row(
      conn, sql,
      [&](const db::Statement& row) {
        for (int i = 0; i < row.column_count(); ++i) total += row.text_view(i).size();
      },
      id);
  if (!walked) give_up(walked.error().debug());
}

void BM_ScriptEpisodeGetFloor(benchmark::State& st) {
  auto& b = episode_book(static_cast<int>(st.range(0)));
  const auto id = b.episodes.front();
  for (auto _ : st) {
    std::size_t total = 0;
    read_all_columns(b.conn, "SELECT * FROM chapters WHERE id=?1", id, total);
    read_all_columns(b.conn, "SELECT * FROM script_adaptations WHERE chapter_id=?1", id, total);
    read_all_columns(b.conn, "SELECT * FROM script_sources WHERE chapter_id=?1", id, total);
    // The plan tables are keyed by draft, unlike the three reads above, which go by the episode's
    // chapter id.
    read_all_columns(b.conn, "SELECT * FROM script_plans WHERE draft_id=?1", b.draft, total);
    read_all_columns(b.conn, "SELECT * FROM script_plan_episodes WHERE draft_id=?1", b.draft,
                     total);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ScriptEpisodeGetFloor)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond);

void BM_ScriptEpisodeGet(benchmark::State& st) {
  auto& b = episode_book(static_cast<int>(st.range(0)));
  const auto id = b.episodes.front();
  std::size_t bytes = 0;
  for (auto _ : st) {
    // Loading and serializing are both timed. The view is moved into the serializer, so each
    // iteration has to load its own.
    auto view = convert::load_episode_for_conversion(b.path.string(), nullptr, b.conn, id, &b.conn);
    if (!view) give_up(view.error().debug());
    auto text = convert::serialize_script_episode(std::move(*view));
    if (!text) give_up(text.error().debug());
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  st.counters["answer_kb"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_ScriptEpisodeGet)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond);

// The same read inside a write transaction, where nothing is kept: what the
// first read after an edit of the episode costs.
void BM_ScriptEpisodeGetAfterEdit(benchmark::State& st) {
  auto& b = episode_book(static_cast<int>(st.range(0)));
  // IMMEDIATE takes the write lock at the start instead of at a first write, and no row needs to
  // change for the connection to be in a write transaction.
  if (!b.conn.exec("BEGIN IMMEDIATE")) give_up("begin");
  for (auto _ : st) {
    auto view = convert::load_episode_for_conversion(b.path.string(), nullptr, b.conn,
                                                     b.episodes.front(), &b.conn);
    if (!view) give_up(view.error().debug());
    auto text = convert::serialize_script_episode(std::move(*view));
    if (!text) give_up(text.error().debug());
    benchmark::DoNotOptimize(text);
  }
  // The connection is shared, and SQLite does not nest transactions: left open, this one would
  // make a later BEGIN on the same book fail.
  if (!b.conn.exec("ROLLBACK")) give_up("rollback");
}
BENCHMARK(BM_ScriptEpisodeGetAfterEdit)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond);

// The read right after one line of one scene in the middle was edited
// (timed: the read only), the edit alternating between two texts.
void BM_ScriptEpisodeGetAfterSceneEdit(benchmark::State& st) {
  auto& b = episode_book(static_cast<int>(st.range(0)));
  const auto id = b.episodes.front();
  auto content = db::query_text(b.conn, "SELECT content FROM chapters WHERE id=?1", id);
  if (!content || !*content) give_up("no content");
  std::string texts[2] = {**content, **content};
  // The search starts at half the size in bytes, which may fall inside a character. That does no
  // harm, since a UTF-8 phrase can match only at the start of a character.
  const auto middle = texts[1].find("推开门", texts[1].size() / 2);
  if (middle == std::string::npos) give_up("no line to edit");
  // Both phrases are three characters of three bytes each in UTF-8, so the edit changes neither
  // the length of the text nor its line count.
  texts[1].replace(middle, std::string_view("推开门").size(), "关上门");
  int turn = 0;
  for (auto _ : st) {
    st.PauseTiming();
    // The first pass writes texts[1], which differs from the stored text, and every later pass
    // writes the one not stored. No UPDATE is therefore a repeat of the current content.
    turn ^= 1;
    if (!db::execute(b.conn, "UPDATE chapters SET content=?1 WHERE id=?2", texts[turn], id))
      give_up("edit");
    st.ResumeTiming();
    auto view = convert::load_episode_for_conversion(b.path.string(), nullptr, b.conn, id, &b.conn);
    if (!view) give_up(view.error().debug());
    auto text = convert::serialize_script_episode(std::move(*view));
    if (!text) give_up(text.error().debug());
    benchmark::DoNotOptimize(text);
  }
  // After an odd number of iterations the edited text is still stored. Writing the first one back
  // gives the next call, and the other benchmarks on this book, the same starting text.
  if (!db::execute(b.conn, "UPDATE chapters SET content=?1 WHERE id=?2", texts[0], id))
    give_up("edit back");
}
BENCHMARK(BM_ScriptEpisodeGetAfterSceneEdit)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond);

// The process's page faults so far, for a count per call beside the time.
double page_faults() {
  // Minor and major faults are added up for the whole process, all threads included, so only the
  // difference between two calls is useful.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

void show_faults(benchmark::State& st, double before) {
  // kAvgIterations divides by the iteration count: 5,000 faults over 10 iterations show as 500.
  st.counters["faults"] =
      benchmark::Counter(page_faults() - before, benchmark::Counter::kAvgIterations);
}

void BM_ScriptQualityFloor(benchmark::State& st) {
  auto& b = quality_book(static_cast<int>(st.range(0)));
  // Taken after the book exists, so the faults of building it are not counted.
  const double faults = page_faults();
  for (auto _ : st) {
    // All the episodes are loaded inside one read transaction, which is opened anew in each
    // iteration and is part of the time.
    auto tx = db::Transaction::begin_deferred(b.conn, db::Deferred::ReadOnly);
    if (!tx) give_up("begin");
    std::size_t blocks = 0;
    for (auto id : b.episodes) {
      auto episode = script::load_script_episode(b.conn, id, false);
      if (!episode) give_up(episode.error().debug());
      // The blocks are counted so that the loaded episodes are used for something.
      for (const auto& s : episode->scenes) blocks += s.blocks.size();
    }
    benchmark::DoNotOptimize(blocks);
  }
  show_faults(st, faults);
}
BENCHMARK(BM_ScriptQualityFloor)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_ScriptQuality(benchmark::State& st) {
  auto& b = quality_book(static_cast<int>(st.range(0)));
  std::size_t found = 0;
  const double faults = page_faults();
  for (auto _ : st) {
    // Nothing changes between iterations, so reminders kept from an earlier call can serve here.
    // BM_ScriptQualityFresh measures the case where they cannot.
    auto list = commands::script_quality_reminders(b.conn, b.draft);
    if (!list) give_up(list.error().debug());
    found = list->text().size();
    benchmark::DoNotOptimize(list);
  }
  show_faults(st, faults);
  st.counters["answer_kb"] = static_cast<double>(found) / 1024;
}
BENCHMARK(BM_ScriptQuality)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// The first answer after every episode changed (timed: the answer only):
// each iteration gives the episodes a title not seen before, so no kept
// reminders fit.
void BM_ScriptQualityFresh(benchmark::State& st) {
  auto& b = quality_book(static_cast<int>(st.range(0)));
  // Static, so the count goes on across repeated calls and both book sizes. A local counter would
  // start again at 1 and bring back titles already used.
  static std::int64_t turn = 0;
  for (auto _ : st) {
    st.PauseTiming();
    // One statement gives all episodes of the draft the same new title; it is the change that
    // matters, not distinct names.
    if (!db::execute(b.conn, "UPDATE chapters SET title=?1 WHERE draft_id=?2",
                     "集" + std::to_string(++turn), b.draft))
      give_up("retitle");
    st.ResumeTiming();
    auto list = commands::script_quality_reminders(b.conn, b.draft);
    if (!list) give_up(list.error().debug());
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ScriptQualityFresh)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// The catalogue's rows of the draft, read bare.
void BM_EpisodeListFloor(benchmark::State& st) {
  auto& b = quality_book(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    std::size_t total = 0;
    read_all_columns(b.conn, "SELECT id, title FROM volumes WHERE draft_id = ?1 ORDER BY sort, id",
                     b.draft, total);
    // The query text comes from the catalogue code itself, so the floor follows any change made to
    // it there.
    read_all_columns(b.conn, chapters::catalogue_query(true), b.draft, total);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_EpisodeListFloor)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// Inside a read transaction the list is written from the rows each time,
// not from the one kept for an unchanged file.
void BM_EpisodeList(benchmark::State& st) {
  auto& b = quality_book(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    auto tx = db::Transaction::begin_deferred(b.conn, db::Deferred::ReadOnly);
    if (!tx) give_up("begin");
    // A new writer per iteration keeps the cost of growing its buffer inside the time.
    json::TextWriter out;
    if (auto r = chapters::write_draft_catalogue(b.conn, b.draft, nullptr, out); !r)
      give_up(r.error().debug());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_EpisodeList)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// Kept apart from quality_book() because its episodes have 3,000 lines: 100 of them make 300,000
// lines to render.
ScriptBook& export_book(int episodes) {
  static std::map<int, std::unique_ptr<ScriptBook>> books;
  auto& b = books[episodes];
  if (!b) b = make_book(episodes, 3000, 30);
  return *b;
}

std::string draft_export(ScriptBook& b, screenplay::ScreenplayFormat format) {
  auto text = screenplay::build_screenplay_export(b.conn, {std::nullopt, b.draft, format});
  if (!text) give_up(text.error().debug());
  return std::move(*text);
}

// The floor and the command write to the same path for a given book and format, so both meet the
// same folder and file system.
fs::path export_target(ScriptBook& b, screenplay::ScreenplayFormat format) {
  return b.dir.path() / ("剧本." + std::string(platform::export_extension(format)));
}

// Writing the export's bytes alone, as the command writes them.
void BM_ScriptExportWriteFloor(benchmark::State& st) {
  const auto format = static_cast<screenplay::ScreenplayFormat>(st.range(0));
  auto& b = export_book(static_cast<int>(st.range(1)));
  // Rendered once before the loop, so only the writing is timed.
  const std::string text = draft_export(b, format);
  const auto target = export_target(b, format);
  for (auto _ : st)
    if (!platform::check_export_target(target, format, text)) give_up("write");
  st.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

// The command's work: the draft read and rendered, each piece written on the
// writer thread while the next is rendered.
void BM_ScriptExport(benchmark::State& st) {
  const auto format = static_cast<screenplay::ScreenplayFormat>(st.range(0));
  auto& b = export_book(static_cast<int>(st.range(1)));
  const auto target = export_target(b, format);
  for (auto _ : st) {
    // Opening, queueing and committing all belong to the timed work. commit() is called on an
    // rvalue and uses the file up, so each iteration opens the target again.
    auto opened = platform::open_export_target(target, format);
    if (!opened) give_up("open");
    platform::QueuedFile file(std::move(*opened));
    // A failed write ends the run inside the callback, so an error that comes back in `written`
    // did not start there.
    auto written = screenplay::write_screenplay_export(
        b.conn, {std::nullopt, b.draft, format},
        [&](std::string& piece) -> std::expected<void, AppError> {
          if (!file.take(piece)) give_up("write");
          return {};
        });
    if (!written) give_up(written.error().debug());
    if (!std::move(file).commit()) give_up("commit");
  }
}
// Fountain and plain text.
BENCHMARK(BM_ScriptExportWriteFloor)
    ->ArgsProduct({{0, 1}, {100, 200}})
    ->ArgNames({"format", "episodes"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptExport)
    ->ArgsProduct({{0, 1}, {100, 200}})
    ->ArgNames({"format", "episodes"})
    ->Unit(benchmark::kMillisecond);

int show_export_ratios() {
  for (const char* format : {"0", "1"}) {
    const std::string run = std::string("BM_ScriptExport/format:") + format + "/episodes:";
    const std::string floor =
        std::string("BM_ScriptExportWriteFloor/format:") + format + "/episodes:";
    bench::add_ceiling(run + "100", floor + "100", 0);
    bench::add_ceiling(run + "200", floor + "200", 0);
    // Compares the command with itself at double the episodes; a ratio near 2 means the cost grows
    // in line with the draft.
    bench::add_ceiling(run + "200", run + "100", 0);
  }
  return 0;
}
const int kExportRatios = show_export_ratios();

// These benchmarks have no ArgNames, so their names end in the bare argument, as in
// "BM_EpisodeList/100". Pairs of one benchmark at two sizes show growth, the others the distance
// from the floor.
const int kCeilings[] = {
    bench::add_ceiling("BM_EpisodeList/100", "BM_EpisodeListFloor/100", 0),
    bench::add_ceiling("BM_EpisodeList/200", "BM_EpisodeListFloor/200", 0),
    bench::add_ceiling("BM_EpisodeList/200", "BM_EpisodeList/100", 0),
    bench::add_ceiling("BM_ScriptEpisodeGet/3000", "BM_ScriptEpisodeGetFloor/3000", 0),
    bench::add_ceiling("BM_ScriptEpisodeGet/6000", "BM_ScriptEpisodeGetFloor/6000", 0),
    bench::add_ceiling("BM_ScriptEpisodeGet/6000", "BM_ScriptEpisodeGet/3000", 0),
    bench::add_ceiling("BM_ScriptEpisodeGetAfterEdit/3000", "BM_ScriptEpisodeGetFloor/3000", 0),
    bench::add_ceiling("BM_ScriptEpisodeGetAfterEdit/6000", "BM_ScriptEpisodeGetAfterEdit/3000", 0),
    bench::add_ceiling("BM_ScriptEpisodeGetAfterSceneEdit/3000", "BM_ScriptEpisodeGetFloor/3000",
                       0),
    bench::add_ceiling("BM_ScriptEpisodeGetAfterSceneEdit/6000",
                       "BM_ScriptEpisodeGetAfterSceneEdit/3000", 0),
    bench::add_ceiling("BM_ScriptQuality/100", "BM_ScriptQualityFloor/100", 0),
    bench::add_ceiling("BM_ScriptQuality/200", "BM_ScriptQualityFloor/200", 0),
    bench::add_ceiling("BM_ScriptQuality/200", "BM_ScriptQuality/100", 0),
    bench::add_ceiling("BM_ScriptQualityFresh/100", "BM_ScriptQualityFloor/100", 0),
    bench::add_ceiling("BM_ScriptQualityFresh/200", "BM_ScriptQualityFloor/200", 0),
};

}  // namespace
