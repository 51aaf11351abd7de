// Creating and importing a book, through the real new-book sequence and
// through the commands (the answer, the open-book record and the recent list
// included), each against a floor measured beside it iteration by iteration:
// for creating, writing and syncing a plain file of the book's size; for
// importing, inserting its chapters into a bare table on a connection set up
// like a book's (reading the manuscript too where the measured part does).
// The counters show both times per iteration and their ratio; the ratio
// table at the end holds each to its limit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "db/sqlite.h"
#include "work/connection.h"
#include "work/new_book.h"

namespace {

namespace fs = std::filesystem;
using namespace quillstead;
using Clock = std::chrono::steady_clock;

// Together these make 1,000 chapters and 3,000,000 glyphs. Nine of the ten glyphs take three bytes
// in UTF-8 and the newline one, so the manuscript comes to roughly 8.4 MB.
constexpr int kVolumes = 10;
constexpr int kChaptersPerVolume = 100;
constexpr int kCharsPerChapter = 3000;

// Aborts the whole process instead of skipping one benchmark, since a floor that failed halfway
// would leave a ratio with no meaning.
void need(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "bench setup failed: %s\n", what);
  std::abort();
}

// A temporary directory that lives as long as one call of a benchmark function. The library may
// call that function several times while it settles the iteration count, and each call starts in
// an empty directory.
struct BenchDir {
  fs::path dir;
  BenchDir() {
    // mkdtemp overwrites the six X's in place, so the template has to be a writable string.
    std::string tmpl = (fs::temp_directory_path() / "qs-create-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
  }
  ~BenchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Empties the directory but keeps it, so the next iteration can use the same paths. Files that
// SQLite may leave beside a book go too.
void remove_all_in(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
}

// Both times per iteration, their ratio and the ratio allowed.
void report(benchmark::State& st, double measured, double floor, double allowed) {
  // The sums are in seconds. With 0.6 s measured and 0.2 s of floor over 100 iterations, it shows
  // 6 ms, 2 ms and a ratio of 3. The ratio is taken from the sums, so slow iterations weigh more
  // than in a mean of ratios. The allowed value is only displayed here; kCreateCeilings registers
  // the limit and must carry the same number.
  auto n = static_cast<double>(st.iterations());
  st.counters["ms"] = measured / n * 1e3;
  st.counters["floor_ms"] = floor / n * 1e3;
  st.counters["ratio"] = measured / floor;
  st.counters["allowed"] = allowed;
}

void write_and_sync(const fs::path& path, const std::string& bytes) {
  // O_EXCL fails on an existing file, so the caller must clear the directory between iterations.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  need(fd >= 0, "open floor file");
  // The bytes go out in a single write, and a short write counts as a failure.
  need(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
       "write floor file");
  // Without the sync the floor would time little more than a copy into the page cache.
  need(::fsync(fd) == 0, "sync floor file");
  ::close(fd);
}

void BM_CreateBook(benchmark::State& st) {
  BenchDir bench;
  fs::path book = bench.dir / "长夜.dirad";
  fs::path plain = bench.dir / "plain.bin";
  auto seed = [](db::Connection& c) { return work::seed_first_draft(c, false); };
  // An untimed book, made to learn how many bytes the floor has to write. It is removed before the
  // loop because the iterations create at the same path.
  need(work::create_new_book_file(book, "长夜", seed).has_value(), "first book");
  const std::string same_size(fs::file_size(book), 'x');
  remove_all_in(bench.dir);

  double measured = 0, floor = 0;
  for (auto _ : st) {
    auto start = Clock::now();
    auto made = work::create_new_book_file(book, "长夜", seed);
    if (!made) {
      st.SkipWithError(made.error().text().c_str());
      return;
    }
    // Closing is part of the measured time here, unlike in the command benchmarks, where
    // close_and_clear runs off the clock.
    made->conn.close();
    double created = seconds_since(start);
    measured += created;
    // With manual time, only this value counts towards the minimum time. The floor and the
    // clearing run besides, so the benchmark takes longer than its two seconds.
    st.SetIterationTime(created);

    start = Clock::now();
    write_and_sync(plain, same_size);
    floor += seconds_since(start);
    remove_all_in(bench.dir);
  }
  report(st, measured, floor, 5);
  st.counters["bytes"] = static_cast<double>(same_size.size());
}
BENCHMARK(BM_CreateBook)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

// A Markdown manuscript: "# " starts a volume, "## " a chapter.
std::string manuscript_text() {
  const char* glyphs[] = {"山", "河", "风", "月", "人", "心", "，", "说", "。", "\n"};
  std::string out;
  for (int v = 0; v < kVolumes; ++v) {
    out += "# 第" + std::to_string(v + 1) + "卷\n";
    for (int c = 0; c < kChaptersPerVolume; ++c) {
      out += "## 第" + std::to_string(c + 1) + "章\n";
      // The i / 13 term shifts the pattern so that it doesn't simply repeat every ten glyphs: in
      // chapter 0, i = 13 gives 91 + 1 = 92, so glyph 2. Adding c starts neighbouring chapters at
      // different glyphs. No glyph is a '#', so body lines can't be mistaken for headings.
      for (int i = 0; i < kCharsPerChapter; ++i) out += glyphs[(i * 7 + i / 13 + c) % 10];
      out += "\n";
    }
  }
  return out;
}

// Needs a volume heading before the first chapter and a chapter heading before the first text,
// because back() on an empty vector is undefined. manuscript_text writes them in that order.
std::vector<work::ImportVolume> read_manuscript(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::vector<work::ImportVolume> volumes;
  while (std::getline(in, line)) {
    // The two tests can't both match: "## " has a second '#' where this one wants a space.
    if (line.starts_with("# ")) {
      volumes.push_back({line.substr(2), {}});
    } else if (line.starts_with("## ")) {
      volumes.back().chapters.push_back({line.substr(3), {}});
    } else {
      auto& content = volumes.back().chapters.back().content;
      content += line;
      // getline drops the newline, so it is put back; blank lines inside a chapter survive as
      // well.
      content += '\n';
    }
  }
  return volumes;
}

// The path must be free, as CREATE TABLE fails if the table is already there. The connection
// closes on return, so callers time that too.
void bare_insert(const fs::path& path, const std::vector<work::ImportVolume>& volumes) {
  auto conn = db::Connection::open(path, db::Connection::Mode::ReadWriteCreate);
  need(conn.has_value(), "open bare file");
  need(work::configure_work_connection(*conn).has_value(), "configure bare file");
  need(conn->exec("CREATE TABLE plain (volume INTEGER, title TEXT, sort INTEGER, content TEXT);")
           .has_value(),
       "bare table");
  // One transaction around all the rows, so the floor pays for one commit and not for a thousand.
  auto tx = db::Transaction::begin_deferred(*conn, db::Deferred::PrivateFile);
  need(tx.has_value(), "bare transaction");
  auto insert = conn->prepare("INSERT INTO plain VALUES (?1, ?2, ?3, ?4)");
  need(insert.has_value(), "bare statement");
  for (std::size_t v = 0; v < volumes.size(); ++v) {
    // Positions restart at 0 in each volume.
    std::int64_t sort = 0;
    for (const auto& chapter : volumes[v].chapters) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      insert->reset();
      insert->bind(1, static_cast<std::int64_t>(v))
          .bind(2, chapter.title)
          .bind(3, sort++)
          .bind(4, chapter.content);
      need(insert->run().has_value(), "bare insert");
    }
  }
  need(tx->commit().has_value(), "bare commit");
}

void BM_ImportBook(benchmark::State& st) {
  BenchDir bench;
  fs::path source = bench.dir / "旧稿.md";
  // The temporary stream is flushed and closed at the end of this statement, before the file is
  // first read. The manuscript stays outside work_dir, so clearing that leaves it in place.
  std::ofstream(source, std::ios::binary) << manuscript_text();
  fs::path work_dir = bench.dir / "books";
  fs::create_directories(work_dir);
  fs::path book = work_dir / "旧稿.dirad";
  fs::path plain = work_dir / "plain.db";

  double measured = 0, floor = 0;
  for (auto _ : st) {
    auto start = Clock::now();
    auto volumes = read_manuscript(source);
    auto made = work::create_new_book_file(
        book, "旧稿", [&](db::Connection& c) { return work::write_imported_book(volumes, c); });
    if (!made) {
      st.SkipWithError(made.error().text().c_str());
      return;
    }
    made->conn.close();
    double imported = seconds_since(start);
    measured += imported;
    st.SetIterationTime(imported);

    start = Clock::now();
    // Reads the manuscript again, so that parsing weighs on both sides of the ratio.
    bare_insert(plain, read_manuscript(source));
    floor += seconds_since(start);
    remove_all_in(work_dir);
  }
  report(st, measured, floor, 3);
  st.counters["chapters"] = kVolumes * kChaptersPerVolume;
}
BENCHMARK(BM_ImportBook)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// A fresh name for each iteration's book, so that every create finds it free.
fs::path book_name(const fs::path& dir, std::int64_t n) {
  return dir / ("长夜" + std::to_string(n) + ".dirad");
}

// Closed outside the measured time: closing copies the book to its backups.
void close_and_clear(bench::CommandApp& app, const fs::path& dir) {
  // The book is closed before its files are removed.
  app.call("close_book", nlohmann::json::object());
  remove_all_in(dir);
}

void BM_CreateBookCommand(benchmark::State& st) {
  BenchDir bench;
  auto& app = bench::command_app("create");
  const fs::path plain = bench.dir / "plain.bin";
  std::int64_t n = 0;
  // Book 0 only supplies the size; the loop increments n first and so starts at book 1.
  app.call("create_book", {{"path", book_name(bench.dir, n).string()}, {"title", "长夜"}});
  const std::string same_size(fs::file_size(book_name(bench.dir, n)), 'x');
  close_and_clear(app, bench.dir);

  double measured = 0, floor = 0;
  for (auto _ : st) {
    const fs::path book = book_name(bench.dir, ++n);
    auto start = Clock::now();
    benchmark::DoNotOptimize(app.call("create_book", {{"path", book.string()}, {"title", "长夜"}}));
    double created = seconds_since(start);
    measured += created;
    st.SetIterationTime(created);

    start = Clock::now();
    write_and_sync(plain, same_size);
    floor += seconds_since(start);
    close_and_clear(app, bench.dir);
  }
  report(st, measured, floor, 5);
}
BENCHMARK(BM_CreateBookCommand)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

nlohmann::json volumes_json(const std::vector<work::ImportVolume>& volumes) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& v : volumes) {
    // Starts as an array because a default json value is null; a volume without chapters thus
    // gives [].
    nlohmann::json chapters = nlohmann::json::array();
    for (const auto& c : v.chapters)
      chapters.push_back({{"title", c.title}, {"content", c.content}});
    out.push_back({{"title", v.title}, {"chapters", std::move(chapters)}});
  }
  return out;
}

// The manuscript as the page hands it to the command, read once.
void BM_ImportBookCommand(benchmark::State& st) {
  BenchDir bench;
  fs::path source = bench.dir / "旧稿.md";
  std::ofstream(source, std::ios::binary) << manuscript_text();
  const auto volumes = read_manuscript(source);
  const nlohmann::json chapters = volumes_json(volumes);
  fs::path work_dir = bench.dir / "books";
  fs::create_directories(work_dir);
  auto& app = bench::command_app("create");

  double measured = 0, floor = 0;
  for (auto _ : st) {
    // Copies the whole manuscript into the arguments before the clock starts.
    const nlohmann::json args = {
        {"path", (work_dir / "旧稿.dirad").string()}, {"title", "旧稿"}, {"volumes", chapters}};
    auto start = Clock::now();
    benchmark::DoNotOptimize(app.call("import_book", args));
    double imported = seconds_since(start);
    measured += imported;
    st.SetIterationTime(imported);

    start = Clock::now();
    // Takes the parsed volumes, since the command isn't charged for reading the file either.
    bare_insert(work_dir / "plain.db", volumes);
    floor += seconds_since(start);
    close_and_clear(app, work_dir);
  }
  report(st, measured, floor, 3);
  st.counters["chapters"] = kVolumes * kChaptersPerVolume;
}
BENCHMARK(BM_ImportBookCommand)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// Each against the floor it measured beside itself.
std::string with_floor(const std::string& run) { return run + std::string(bench::kFloorSuffix); }
// The names must match the library's run names, which include the minimum time and the manual
// clock. Changing a MinTime above means changing the strings here.
[[maybe_unused]] const int kCreateCeilings[] = {
    bench::add_ceiling("BM_CreateBook/min_time:2.000/manual_time",
                       with_floor("BM_CreateBook/min_time:2.000/manual_time"), 5),
    bench::add_ceiling("BM_CreateBookCommand/min_time:2.000/manual_time",
                       with_floor("BM_CreateBookCommand/min_time:2.000/manual_time"), 5),
    bench::add_ceiling("BM_ImportBook/min_time:3.000/manual_time",
                       with_floor("BM_ImportBook/min_time:3.000/manual_time"), 3),
    bench::add_ceiling("BM_ImportBookCommand/min_time:3.000/manual_time",
                       with_floor("BM_ImportBookCommand/min_time:3.000/manual_time"), 3),
};

}  // namespace
