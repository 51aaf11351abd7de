/*
 * Generates books of a wanted shape and hands them to the benchmarks, either as a file, as an open
 * book with a shell around it, or as a shell that has yet to open one. A generated book is built
 * once into a cache folder that outlives the process; benchmarks work on copies in a temporary
 * folder that is deleted at exit. Copies and open books are kept in function-local statics, so
 * later calls with the same key get the same object. Any failure prints a message and aborts, so
 * callers need not check for one.
 */
#include "bench/bench_books.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <system_error>
#include <tuple>
#include <utility>

#include "app/command_table.h"
#include "text/utf8.h"
#include "work/drafts.h"
#include "work/new_book.h"
#include "work/opening.h"

namespace quillstead::bench {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "bench fixture: %s\n", what.c_str());
  std::abort();
}

// Bump when the shape of the generated books changes, so old copies are
// never taken for new ones.
constexpr int kFixtureRevision = 1;

fs::path cache_dir() { return fs::path(QS_BENCH_BOOK_CACHE); }

// The name holds whatever shapes the content, with text length and aliases added only where they
// differ from the usual. 1,000 chapters with 200 cards give book-r1-1000ch-200cards.dirad, and two
// aliases a card add -2aliases before the extension. A new field of BookShape has to enter both
// this name and key_of, or two shapes would share one book.
fs::path cached_name(BookShape shape) {
  std::string extra;
  if (shape.chars != kCharsPerChapter) extra += "-" + std::to_string(shape.chars) + "chars";
  if (shape.aliases) extra += "-" + std::to_string(shape.aliases) + "aliases";
  return cache_dir() /
         ("book-r" + std::to_string(kFixtureRevision) + "-" + std::to_string(shape.chapters) +
          "ch-" + std::to_string(shape.cards) + "cards" + extra + ".dirad");
}

std::tuple<int, int, int, int> key_of(BookShape shape) {
  return {shape.chapters, shape.cards, shape.chars, shape.aliases};
}

// Alias k of a card: its name and one more character, so where the text has
// an alias the longer reading wins over the name inside it.
std::string alias_of(const std::string& name, int k) {
  // Four tails give a card up to four different aliases; k = 4 comes back to the first.
  static const char* const kTails[] = {"氏", "君", "公", "娘"};
  return name + kTails[k % 4];
}

struct WorkDir {
  fs::path path;
  WorkDir() {
    std::string tmpl = (fs::temp_directory_path() / "qs-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, which is why the template is a mutable
    // string and is read only afterwards.
    if (!::mkdtemp(tmpl.data())) give_up("no temp folder");
    path = tmpl;
  }
  ~WorkDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Statics are destroyed in reverse order of their completed construction. A function that keeps
// open books in a static of its own calls this first, so that the folder is deleted after they
// have closed.
WorkDir& work_dir() {
  static WorkDir dir;
  return dir;
}

fs::path backup_root() { return work_dir().path / "backups"; }

// Made once per revision: creation, the cards, then the first open, which
// builds the mention index as it would for a book written elsewhere.
void build_cached(BookShape shape, const fs::path& target) {
  const auto names = card_names(shape.cards);
  std::vector<std::string> said;  // in turn the name and each alias of every card
  for (const auto& name : names) {
    said.push_back(name);
    for (int k = 0; k < shape.aliases; ++k) said.push_back(alias_of(name, k));
  }
  // Chapters are spread evenly and in order: with 1,000 chapters, 0 to 49 fall in the first volume
  // and 999 * 20 / 1000 = 19 is the last. Chapter titles count from 1 again in each volume, while
  // the text depends on the running number c.
  constexpr int kVolumes = 20;
  std::vector<work::ImportVolume> volumes(kVolumes);
  for (int v = 0; v < kVolumes; ++v) volumes[v].title = "第" + std::to_string(v + 1) + "卷";
  for (int c = 0; c < shape.chapters; ++c) {
    auto& volume = volumes[c * kVolumes / shape.chapters];
    volume.chapters.push_back({"第" + std::to_string(volume.chapters.size() + 1) + "章",
                               chapter_text(c, said, shape.chars)});
  }
  fs::create_directories(cache_dir());
  // The book is built under another name and renamed only when complete, so an aborted build is
  // never taken for a cached book. What such a build left behind is removed first.
  const fs::path partial = target.string() + ".partial";
  fs::remove(partial);
  auto made = work::create_new_book_file(partial, "大书", [&](db::Connection& c) {
    // Chapters are written first because the snapshots below are selected from them. An error is
    // returned rather than thrown, and shows up in `made`.
    if (auto r = work::write_imported_volumes(volumes, c); !r) return r;
    for (const auto& name : names) {
      if (auto r = db::execute(c, "INSERT INTO entities (type, name) VALUES ('person', ?1)", name);
          !r)
        return std::expected<void, AppError>(std::unexpected(r.error()));
      // Read before the aliases go in, since each further insert into a rowid table changes this
      // value.
      const auto card = c.last_insert_rowid();
      for (int k = 0; k < shape.aliases; ++k)
        if (auto r = db::execute(c, "INSERT INTO entity_aliases (entity_id, alias) VALUES (?1, ?2)",
                                 card, alias_of(name, k));
            !r)
          return std::expected<void, AppError>(std::unexpected(r.error()));
    }
    // Every chapter with an old automatic snapshot of its text, as a book
    // that has been written in for a while has.
    if (auto r = c.exec("INSERT INTO snapshots (chapter_id, content, reason, created_at) "
                        "SELECT id, content, 'auto', '2020-01-01T00:00:00Z' FROM chapters");
        !r)
      return std::expected<void, AppError>(std::unexpected(r.error()));
    return std::expected<void, AppError>();
  });
  if (!made) give_up(made.error().text());
  made->conn.close();
  auto first = work::open_book_with_drafts(partial, backup_root());
  if (!first) give_up(first.error().text());
  first->conn.close();
  fs::rename(partial, target);
}

// Calls the registered command directly as window "main", without going through the dispatcher. An
// unknown name or a failed command aborts, so a benchmark can never time an error answer by
// mistake.
lib::Answer run_command(platform::Shell& shell, std::string_view name, const nlohmann::json& args) {
  const auto command = app::command_table().find(name);
  if (!command) give_up(std::string(name) + " is not registered");
  lib::CommandContext ctx{shell, name, "main", args};
  auto answer = command(ctx);
  if (!answer) give_up(std::string(name) + ": " + answer.error().dump());
  return std::move(*answer);
}

}  // namespace

namespace {

// Seconds and nanoseconds become one number of milliseconds: 1 s and 500,000,000 ns give 1500.
double now_ms(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

// Wall time comes from the monotonic clock, which setting the system time does not move. CPU time
// is that of the whole process, so with several busy threads cpu_ms can exceed wall_ms.
Stopwatch::Stopwatch() : wall_(now_ms(CLOCK_MONOTONIC)), cpu_(now_ms(CLOCK_PROCESS_CPUTIME_ID)) {}
double Stopwatch::wall_ms() const { return now_ms(CLOCK_MONOTONIC) - wall_; }
double Stopwatch::cpu_ms() const { return now_ms(CLOCK_PROCESS_CPUTIME_ID) - cpu_; }

// Each name is two characters, the first changing every 40 cards and the second with every card:
// card 85 is U+5002 followed by U+6005. No two cards share a pair.
std::vector<std::string> card_names(int cards) {
  std::vector<std::string> names;
  for (int i = 0; i < cards; ++i) {
    std::string name;
    text::append_utf8(name, static_cast<char32_t>(0x5000 + i / 40));
    text::append_utf8(name, static_cast<char32_t>(0x6000 + i % 40));
    names.push_back(std::move(name));
  }
  return names;
}

// The text depends on the arguments alone, so a rebuilt book has the same chapters. Every 40th
// step puts in a name: in chapter 2, step 39 takes entry 14 and step 79 entry 15, wrapping at the
// end of the list. An empty list gives filler only.
std::string chapter_text(int index, const std::vector<std::string>& names, int chars) {
  static const char* const kFiller[] = {"山", "河", "风", "月", "，", "说", "。", "\n",
                                        "人", "心", "云", "雨", "花", "草", "“",  "”"};
  std::string out;
  int count = 0;
  for (int i = 0; count < chars; ++i) {
    if (!names.empty() && i % 40 == 39) {
      out += names[static_cast<std::size_t>(index * 7 + i / 40) % names.size()];
      // Each entry counts as two characters, also an alias, which has three. The text can
      // therefore come out somewhat longer than `chars`.
      count += 2;
    } else {
      out += kFiller[(i * 7 + index + i / 13) % 16];
      ++count;
    }
  }
  return out;
}

// Changes one character in the second half of the text. Both characters take three bytes in UTF-8,
// so the length stays the same. The search may start inside a character without harm, since a lead
// byte never matches a continuation byte.
std::string with_one_change(std::string text) {
  const std::string from = "山";
  const auto at = text.find(from, text.size() / 2);
  if (at == std::string::npos) give_up("no character to change");
  text.replace(at, from.size(), "水");
  return text;
}

namespace {

// Builds the cached book if it is not there yet, then copies it, so that benchmarks never write to
// the cache itself.
fs::path working_copy(BookShape shape, const std::string& folder_name) {
  const fs::path cached = cached_name(shape);
  if (!fs::exists(cached)) build_cached(shape, cached);
  const fs::path folder = work_dir().path / folder_name;
  fs::create_directories(folder);
  fs::path copy = folder / "大书.dirad";
  fs::copy_file(cached, copy, fs::copy_options::overwrite_existing);
  // Once through the real open, so that whatever an open adds to a file is
  // there before anything is measured.
  auto opened = work::open_book_with_drafts(copy, backup_root());
  if (!opened) give_up(opened.error().text());
  return copy;
}

}  // namespace

// One copy per shape, made on first use; an empty path marks a slot not filled yet. The reference
// stays valid because map entries do not move.
const fs::path& bench_book(BookShape shape) {
  work_dir();  // made before the copies and so removed after them
  static std::map<std::tuple<int, int, int, int>, fs::path> copies;
  auto& copy = copies[key_of(shape)];
  if (copy.empty()) copy = working_copy(shape, cached_name(shape).stem().string());
  return copy;
}

OpenedBench::OpenedBench(BookShape shape) : OpenedBench(shape, bench_book(shape)) {}

OpenedBench::OpenedBench(BookShape shape, fs::path copy) : path(std::move(copy)) {
  auto main = work::identify_book_file(path);
  if (!main) give_up(main.error().text());
  auto opened = work::open_book_with_drafts(*main, backup_root());
  if (!opened) give_up(opened.error().text());
  // For 1,000 chapters the offset is 500, which picks the 501st lowest id. The result is checked
  // twice: once for a failed query and once for no row.
  auto middle =
      db::query_int64(opened->conn, "SELECT id FROM chapters ORDER BY id LIMIT 1 OFFSET " +
                                        std::to_string(shape.chapters / 2));
  if (!middle || !*middle) give_up("no middle chapter");
  middle_chapter = **middle;
  state->book_slot.value = work::load_opened_book_state(*main, std::move(opened->conn));
  shell.manage(state);
}

// Drops the book and its connection explicitly, since the shell was handed the same state and
// could keep it alive.
OpenedBench::~OpenedBench() { state->book_slot.value.reset(); }

db::Connection& OpenedBench::conn() { return state->book_slot.value->conn; }

json::OrderedJson OpenedBench::call(std::string_view name, nlohmann::json args) {
  return answer(name, std::move(args)).into_value();
}

// Sets the book and draft on every call, replacing any the caller passed.
lib::Answer OpenedBench::answer(std::string_view name, nlohmann::json args) {
  args["bookPath"] = path.string();
  args["activeDraftId"] = 1;
  return run_command(shell, name, args);
}

double resident_mb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  // The second figure in statm is resident memory in pages. 25,600 pages of 4,096 bytes give about
  // 104.9 MB, a megabyte being a million bytes here.
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

std::size_t read_ids_and_titles(db::Connection& conn) {
  auto rows = conn.prepare("SELECT id, title FROM chapters");
  if (!rows) give_up(rows.error().data());
  std::size_t bytes = 0;
  std::int64_t ids = 0;
  while (rows->step().value_or(false)) {
    ids += rows->int64(0);
    bytes += rows->text(1).size();
  }
  // Lets the sum of the ids affect the result, so that reading them cannot be optimised away. It
  // adds 1 only when the sum is 0, as for an empty table.
  return bytes + static_cast<std::size_t>(ids == 0);
}

// All callers with the same shape share one open book, so rows one benchmark commits are seen by
// the next. Those that must not share use own_opened_bench.
OpenedBench& opened_bench(BookShape shape) {
  work_dir();  // made before the open books and so removed after they close
  static std::map<std::tuple<int, int, int, int>, std::unique_ptr<OpenedBench>> opened;
  auto& slot = opened[key_of(shape)];
  if (!slot) slot = std::make_unique<OpenedBench>(shape);
  return *slot;
}

OpenedBench& own_opened_bench(BookShape shape, const std::string& owner) {
  work_dir();
  static std::map<std::string, std::unique_ptr<OpenedBench>> opened;
  // The owner is part of both the folder and the key, so two owners of one shape get separate
  // files.
  const std::string folder = owner + "-" + cached_name(shape).stem().string();
  auto& slot = opened[folder];
  if (!slot) slot = std::make_unique<OpenedBench>(shape, working_copy(shape, folder));
  return *slot;
}

CommandApp::CommandApp(const fs::path& root) {
  for (auto [name, sub] : {std::pair{"HOME", "home"},
                           {"XDG_CONFIG_HOME", "config"},
                           {"XDG_DATA_HOME", "data"},
                           {"XDG_RUNTIME_DIR", "run"},
                           {"XDG_DOCUMENTS_DIR", "docs"}}) {
    // The environment belongs to the whole process and is set before the shell is constructed, so
    // the shell starts with these folders in place.
    fs::create_directories(root / sub);
    ::setenv(name, (root / sub).c_str(), 1);
  }
  shell = std::make_unique<platform::headless::HeadlessShell>(platform::Launch{{"bench"}, "/"});
  shell->manage(state);
}

CommandApp::~CommandApp() { state->book_slot.value.reset(); }

json::OrderedJson CommandApp::call(std::string_view name, nlohmann::json args) {
  return run_command(*shell, name, args).into_value();
}

// The name is also the folder under the work folder, so apps of different names keep their files
// apart. std::less<> allows the lookup by string_view without building a string.
CommandApp& command_app(std::string_view name) {
  static std::map<std::string, std::unique_ptr<CommandApp>, std::less<>> apps;
  auto it = apps.find(name);
  if (it == apps.end())
    it = apps.emplace(name, std::make_unique<CommandApp>(work_dir().path / name)).first;
  return *it->second;
}

}  // namespace quillstead::bench
