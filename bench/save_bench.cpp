// The editor's autosave of a long chapter in a large book: "save_chapter"
// through the command function, end to end in process (arguments, book
// check, transaction, snapshot rule, mention re-index over every card,
// anchors, AI state, writing log, statistics, answer), against a bare
// SQLite UPDATE of the same row on the same connection.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "db/sqlite.h"
#include "lib/dispatch.h"
#include "platform/headless/headless_shell.h"
#include "text/utf8.h"
#include "work/connection.h"
#include "work/new_book.h"
#include "work/open_book.h"
#include "work/opening.h"

namespace {

namespace fs = std::filesystem;
using namespace quillstead;

constexpr int kChapters = 2000;
constexpr int kCards = 500;
constexpr int kSavedChapterChars = 20000;
constexpr int kOtherChapterChars = 1000;

// Two-character card names from a block of ideographs, all different.
std::vector<std::string> card_names() {
  std::vector<std::string> names;
  for (int i = 0; i < kCards; ++i) {
    std::string name;
    text::append_utf8(name, static_cast<char32_t>(0x5000 + i / 40));
    text::append_utf8(name, static_cast<char32_t>(0x6000 + i % 40));
    names.push_back(std::move(name));
  }
  return names;
}

// Prose of `chars` characters in which every card is named again and again.
std::string chapter_text(int chars, const std::vector<std::string>& names) {
  const char* filler[] = {"山", "河", "风", "月", "，", "说", "。", "\n", "人", "心"};
  std::string out;
  int count = 0;
  for (int i = 0; count < chars; ++i) {
    if (i % 8 == 0 && count + 2 <= chars) {
      out += names[(i / 8) % names.size()];
      count += 2;
    } else {
      out += filler[i % 10];
      ++count;
    }
  }
  return out;
}

struct SaveBook {
  fs::path dir;
  fs::path path;
  std::int64_t chapter = 0;
  std::string text_a;
  std::string text_b;  // one character different
  platform::headless::HeadlessShell shell{{{"bench"}, "/"}};
  std::shared_ptr<commands::AppState> state = std::make_shared<commands::AppState>();

  SaveBook() {
    std::string tmpl = (fs::temp_directory_path() / "qs-save-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    path = dir / "大书.dirad";
    const auto names = card_names();
    text_a = chapter_text(kSavedChapterChars, names);
    text_b = text_a;
    // A letter, not punctuation, so that the AI change state is updated too.
    text_b.replace(text_b.rfind("山"), std::string("山").size(), "水");
    const std::string other = chapter_text(kOtherChapterChars, names);
    std::vector<work::ImportVolume> volumes(20);
    for (int v = 0; v < 20; ++v) {
      volumes[v].title = "第" + std::to_string(v + 1) + "卷";
      for (int c = 0; c < kChapters / 20; ++c)
        volumes[v].chapters.push_back({"第" + std::to_string(c + 1) + "章", other});
    }
    volumes[10].chapters[50].content = text_a;
    auto made = work::create_new_book_file(
        path, "大书", [&](db::Connection& c) { return work::write_imported_volumes(volumes, c); });
    if (!made) std::abort();
    made->conn.close();
    auto conn = work::open_work_connection(path);
    if (!conn) std::abort();
    for (const auto& name : names)
      if (!db::execute(*conn, "INSERT INTO entities (type, name) VALUES ('person', ?1)", name))
        std::abort();
    auto id = db::query_int64(*conn, "SELECT id FROM chapters WHERE length(content) > 10000");
    if (!id || !*id) std::abort();
    chapter = **id;
    state->book_slot.value = work::load_opened_book_state(path, std::move(*conn));
    shell.manage(state);
  }
  ~SaveBook() {
    state->book_slot.value.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  db::Connection& conn() { return state->book_slot.value->conn; }
};

SaveBook& save_book() {
  static SaveBook book;
  return book;
}

void BM_SaveChapterCommand(benchmark::State& st) {
  auto& book = save_book();
  const auto save = lib::command_table().find("save_chapter");
  if (!save) {
    st.SkipWithError("save_chapter is not registered");
    return;
  }
  nlohmann::json args_a = {{"bookPath", book.path.string()},
                           {"activeDraftId", 1},
                           {"chapterId", book.chapter},
                           {"content", book.text_a}};
  nlohmann::json args_b = args_a;
  args_b["content"] = book.text_b;
  bool flip = false;
  for (auto _ : st) {
    flip = !flip;
    lib::CommandContext ctx{book.shell, "save_chapter", "main", flip ? args_b : args_a};
    auto answer = save(ctx);
    if (!answer) {
      st.SkipWithError(answer.error().dump().c_str());
      return;
    }
    benchmark::DoNotOptimize(answer);
  }
  auto mentions = db::query_int64(book.conn(), "SELECT count(*) FROM mentions WHERE chapter_id = " +
                                                   std::to_string(book.chapter));
  st.counters["mentions"] = mentions && *mentions ? static_cast<double>(**mentions) : 0;
}
BENCHMARK(BM_SaveChapterCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: writing the same text into the same row, nothing else.
void BM_BareUpdateOfTheRow(benchmark::State& st) {
  auto& book = save_book();
  bool flip = false;
  for (auto _ : st) {
    flip = !flip;
    if (!db::execute(book.conn(), "UPDATE chapters SET content = ?1 WHERE id = ?2",
                     std::string_view(flip ? book.text_b : book.text_a), book.chapter)) {
      st.SkipWithError("update failed");
      return;
    }
  }
}
BENCHMARK(BM_BareUpdateOfTheRow)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
