// The names acting without a card in a screenplay draft of 100 episodes of
// 3,000 lines (a heading with a cast every 30 lines, two speech lines in
// three, one in ten linked to a card), against the floor: the same rows
// read, every stored array parsed and every text cut into its lines.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/ceilings.h"
#include "db/sqlite.h"
#include "script/characters.h"
#include "script/script_line.h"
#include "work/new_book.h"

namespace {

using namespace quillstead;
namespace fs = std::filesystem;

constexpr int kEpisodes = 100;
constexpr int kLines = 3000;

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "script characters bench: %s\n", why.c_str());
  std::abort();
}

struct ScriptBook {
  fs::path dir;
  db::Connection conn;
  // The connection goes first, so that the database file is closed before its folder is deleted.
  // The error-code overload keeps a failed removal from throwing out of a destructor.
  ~ScriptBook() {
    conn = {};
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

// Episode text and its line records: names from a pool of 40 speakers.
std::pair<std::string, std::string> episode(int e) {
  std::string text;
  std::vector<script::ScriptLine> lines;
  for (int i = 0; i < kLines; ++i) {
    // The break goes before each line but the first, so the text has exactly 3,000 lines, one per
    // record, with no empty line at the end.
    if (i) text += '\n';
    const std::string who = "角色" + std::to_string((e * 7 + i) % 40);
    if (i % 30 == 0) {
      auto h = script::ScriptLine::object(script::LineKind::Heading);
      h.sid = "scene-" + std::to_string(i / 30 + 1);
      h.hf = 1;
      h.tm = "夜";
      h.ie = "内";
      // One cast entry is a number and two are plain names. As i is a multiple of 30, i % 9 gives
      // only 0, 3 or 6.
      h.cs = std::vector<script::CastRef>{std::int64_t{i}, who, "路人" + std::to_string(i % 9)};
      lines.push_back(std::move(h));
      text += "山门外";
    } else if (i % 3 != 0) {
      auto s = script::ScriptLine::bare(script::LineKind::Speech);
      if (i % 10 == 1) {
        s = script::ScriptLine::object(script::LineKind::Speech);
        s.e = i;
      }
      lines.push_back(std::move(s));
      text += who + "（低声）：这一句话说得不长也不短，恰好二十来个字。";
    } else {
      lines.push_back(script::ScriptLine::bare(script::LineKind::Action));
      text += who + "推开门，看向远处的山峦，风吹过他的衣角。";
    }
  }
  return {std::move(text), script::write_script_lines(lines)};
}

ScriptBook& book() {
  static ScriptBook out;
  // The static initialiser fills the book once, on the first call; later calls return the same
  // one.
  static const bool made = [] {
    std::string tmpl = (fs::temp_directory_path() / "qs-script-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so it needs the string's own buffer.
    if (!::mkdtemp(tmpl.data())) give_up("no temp folder");
    out.dir = tmpl;
    auto made = work::create_new_book_file(out.dir / "剧.dirad", "剧", [](db::Connection& c) {
      return work::seed_first_draft(c, true);
    });
    if (!made) give_up(made.error().debug());
    out.conn = std::move(made->conn);
    // One transaction for all the episodes spares a commit per insert.
    if (!out.conn.exec("BEGIN")) give_up("begin");
    for (int e = 0; e < kEpisodes; ++e) {
      auto [text, lines] = episode(e);
      if (!db::execute(out.conn,
                       "INSERT INTO chapters (title, sort, content, draft_id, script_lines) "
                       "VALUES ('集', ?1, ?2, 1, ?3)",
                       e + 10, text, lines))
        give_up("insert");
    }
    if (!out.conn.exec("COMMIT")) give_up("commit");
    return true;
  }();
  (void)made;
  return out;
}

void BM_ScriptCharactersFloor(benchmark::State& st) {
  // Fetched outside the timed loop, so that building the book is not measured.
  auto& b = book();
  for (auto _ : st) {
    std::size_t total = 0;
    auto walked = db::for_each_row(
        b.conn, "SELECT content, script_lines FROM live_chapters WHERE draft_id = ?1",
        [&](const db::Statement& row) {
          auto lines = script::parse_script_lines(row.text_view(1));
          if (!lines) give_up(lines.error());
          total += lines->size() + script::split_lines(row.text_view(0)).size();
        },
        std::int64_t{1});
    if (!walked) give_up(walked.error().data());
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ScriptCharactersFloor)->Unit(benchmark::kMillisecond);

void BM_ScriptCharacters(benchmark::State& st) {
  auto& b = book();
  std::size_t found = 0;
  for (auto _ : st) {
    auto names = script::uncarded_names(b.conn, 1);
    if (!names) give_up(names.error().debug());
    // Overwritten on each pass, so the counter shows one pass's names, not a sum.
    found = names->size();
    benchmark::DoNotOptimize(names);
  }
  st.counters["names"] = static_cast<double>(found);
}
BENCHMARK(BM_ScriptCharacters)->Unit(benchmark::kMillisecond);

// Both strings must match the registered benchmark names.
const int kCeiling = bench::add_ceiling("BM_ScriptCharacters", "BM_ScriptCharactersFloor", 2.0);

}  // namespace
