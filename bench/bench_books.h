// Book files for the benchmarks: volumes of 3,000-character chapters made by
// the real creation code (one bulk insert in its transaction), each chapter
// with an old snapshot, optionally with person cards named throughout the
// text and the mention index built.
// Building the large ones takes seconds, so each is kept under the build
// folder and every run works on a fresh copy of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "lib/dispatch.h"
#include "platform/headless/headless_shell.h"
#include "session/app_state.h"

namespace quillstead::bench {

inline constexpr int kCharsPerChapter = 3000;

struct BookShape {
  int chapters = 0;
  int cards = 0;
  int chars = kCharsPerChapter;  // per chapter
  int aliases = 0;               // per card, each named in the text as often as the name
};

// Two-character card names from a block of ideographs, all different.
std::vector<std::string> card_names(int cards);

// The text of chapter `index`: prose of `chars` characters that names a card
// every 40 characters when there are cards.
std::string chapter_text(int index, const std::vector<std::string>& names,
                         int chars = kCharsPerChapter);

// The same text with one character in its middle changed.
std::string with_one_change(std::string text);

// A working copy of the book of `shape`, opened once so the measured calls
// find the file as the program leaves it after opening. Removed on exit.
const std::filesystem::path& bench_book(BookShape shape);

// The book opened in a headless shell, as the commands find it.
struct OpenedBench {
  explicit OpenedBench(BookShape shape);
  OpenedBench(BookShape shape, std::filesystem::path copy);
  ~OpenedBench();
  OpenedBench(const OpenedBench&) = delete;
  OpenedBench& operator=(const OpenedBench&) = delete;

  db::Connection& conn();
  // Runs the command with the book arguments added; aborts the run on failure.
  json::OrderedJson call(std::string_view name, nlohmann::json args);
  // The same, the answer as the command gives it (a value or its text).
  lib::Answer answer(std::string_view name, nlohmann::json args);

  std::filesystem::path path;
  std::int64_t middle_chapter = 0;  // the one the saves write
  platform::headless::HeadlessShell shell{{{"bench"}, "/"}};
  std::shared_ptr<session::AppState> state = std::make_shared<session::AppState>();
};

OpenedBench& opened_bench(BookShape shape);
// A copy of the book of its own for `owner`, a benchmark that changes the
// book where the others sharing the shape must not see it.
OpenedBench& own_opened_bench(BookShape shape, const std::string& owner);

// A headless application whose user folders lie in the bench's work folder,
// so the settings file it reads and writes is its own: one for each `name`,
// so that one benchmark's recent list and backups are not another's.
struct CommandApp {
  explicit CommandApp(const std::filesystem::path& root);
  ~CommandApp();
  // Aborts the run when the command fails.
  json::OrderedJson call(std::string_view name, nlohmann::json args);

  std::shared_ptr<session::AppState> state = std::make_shared<session::AppState>();
  std::unique_ptr<platform::headless::HeadlessShell> shell;
};
CommandApp& command_app(std::string_view name);

// Wall and process CPU time (all threads) from its making, in milliseconds:
// a run that reads on several threads shows both, since on a loaded machine
// the wall time is mostly the wait for cores.
class Stopwatch {
 public:
  Stopwatch();
  double wall_ms() const;
  double cpu_ms() const;

 private:
  double wall_ = 0;
  double cpu_ = 0;
};

// The process's resident size, in megabytes.
double resident_mb();

// The floor of the catalogue reads: the id and title of every chapter,
// read into strings. Returns the bytes of the titles.
std::size_t read_ids_and_titles(db::Connection& conn);

}  // namespace quillstead::bench
