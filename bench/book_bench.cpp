// Opening books of 200, 2,000 and 10,000 chapters against a fresh connection
// that reads the id and title of every chapter, and backing up the book of
// 2,000 chapters against a plain file copy.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "backup/backup.h"
#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "session/app_state.h"
#include "session/book_backup.h"
#include "work/book_state.h"
#include "work/connection.h"
#include "work/drafts.h"
#include "work/opening.h"

namespace {

namespace fs = std::filesystem;
using namespace quillstead;

// The benchmark's argument is the chapter count and the zero means no cards, so Arg(2000) asks for
// 2,000 chapters of the default length.
const fs::path& book_of(const benchmark::State& st) {
  return bench::bench_book({static_cast<int>(st.range(0)), 0});
}

// Only names a path beside the working copy of the book; nothing is created here.
fs::path scratch(const fs::path& book, std::string_view name) {
  return book.parent_path() / std::string(name);
}

void BM_OpenBook(benchmark::State& st) {
  const auto& path = book_of(st);
  const fs::path root = scratch(path, "backups");
  for (auto _ : st) {
    // As the open command finds the main file: on the connection it goes on with.
    auto found = work::find_book_to_open(path);
    if (!found) std::abort();
    // The connection is moved out of `found` here, so from now on only `found->main` may be read
    // from it.
    auto opened = work::open_book_with_drafts(found->main, root, std::move(found->conn));
    if (!opened) {
      st.SkipWithError(opened.error().text().c_str());
      // SkipWithError only marks the run as failed and does not leave the function, so the return
      // is what keeps the failed result from being read below.
      return;
    }
    // Inside the timed loop, so the measured opening includes reading the summary.
    auto info = work::book_summary(opened->conn, found->main);
    if (!info) std::abort();
    benchmark::DoNotOptimize(info);
  }
}
BENCHMARK(BM_OpenBook)->Arg(200)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor: a connection of its own and the id and title of every chapter.
void BM_FreshConnectionSelect(benchmark::State& st) {
  const auto& path = book_of(st);
  for (auto _ : st) {
    // Opened anew each round and closed at its end, so both costs count in the floor.
    auto conn = db::Connection::open(path, db::Connection::Mode::ReadWrite);
    if (!conn) std::abort();
    benchmark::DoNotOptimize(bench::read_ids_and_titles(*conn));
  }
}
BENCHMARK(BM_FreshConnectionSelect)->Arg(200)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The array exists for its initialisers, which register the pairs before main runs. With a ceiling
// of 3, a floor of 2 ms lets the opening take up to 6 ms.
[[maybe_unused]] const int kOpenCeilings[] = {
    bench::add_ceiling("BM_OpenBook/200", "BM_FreshConnectionSelect/200", 3),
    bench::add_ceiling("BM_OpenBook/2000", "BM_FreshConnectionSelect/2000", 3),
    bench::add_ceiling("BM_OpenBook/10000", "BM_FreshConnectionSelect/10000", 3),
};

void BM_BackupNow(benchmark::State& st) {
  const auto& path = book_of(st);
  platform::Folders folders;
  folders.config = scratch(path, "config");
  folders.data = scratch(path, "data");
  folders.documents = scratch(path, "docs");
  session::AppState state;
  auto conn = work::open_work_connection(path);
  if (!conn) std::abort();
  // The state takes over the connection, and the backup below is handed this state with the book
  // already open in it.
  state.book_slot.value = work::load_opened_book_state(path, std::move(*conn));
  for (auto _ : st) {
    auto copied = session::backup_open_book(folders, state, true, path.string());
    if (!copied) st.SkipWithError(copied.error().text().c_str());
    st.PauseTiming();
    // Removed outside the time, so each round starts without the documents folder and copies don't
    // pile up.
    fs::remove_all(*folders.documents);
    st.ResumeTiming();
  }
}
BENCHMARK(BM_BackupNow)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_PlainFileCopy(benchmark::State& st) {
  const auto& path = book_of(st);
  const fs::path target = scratch(path, "copy.dirad");
  for (auto _ : st) {
    fs::copy_file(path, target, fs::copy_options::overwrite_existing);
    st.PauseTiming();
    // With the target gone, each round writes a new file instead of overwriting the last one.
    fs::remove(target);
    st.ResumeTiming();
  }
  st.counters["bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_PlainFileCopy)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
