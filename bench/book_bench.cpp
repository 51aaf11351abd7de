// Opening a large current book, and backing it up against a plain file copy.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "backup/backup.h"
#include "commands/app_state.h"
#include "work/book_state.h"
#include "work/connection.h"
#include "work/drafts.h"
#include "work/new_book.h"
#include "work/opening.h"
#include "work/repair.h"

namespace {

namespace fs = std::filesystem;
using namespace quillstead;

constexpr int kChapters = 2000;
constexpr int kCharsPerChapter = 3000;  // 6 million characters in all

struct BigBook {
  fs::path dir;
  fs::path path;
  fs::path root;

  BigBook() {
    std::string tmpl = (fs::temp_directory_path() / "qs-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    path = dir / "大书.dirad";
    root = dir / "backups";
    std::string chapter;
    const char* glyphs[] = {"山", "河", "风", "月", "人", "心", "。", "\n"};
    for (int i = 0; i < kCharsPerChapter; ++i) chapter += glyphs[(i * 7 + i / 13) % 8];
    std::vector<work::ImportVolume> volumes(20);
    for (int v = 0; v < 20; ++v) {
      volumes[v].title = "第" + std::to_string(v + 1) + "卷";
      for (int c = 0; c < kChapters / 20; ++c) volumes[v].chapters.push_back({"第" + std::to_string(c + 1) + "章", chapter});
    }
    auto made = work::create_new_book_file(path, "大书", [&](db::Connection& conn) {
      return work::write_imported_volumes(volumes, conn);
    });
    if (!made) std::abort();
    // Opened once, so the measured opens find the derived data current.
    made->conn.close();
    auto first = work::open_book_with_drafts(path, root);
    if (!first) std::abort();
  }
  ~BigBook() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

BigBook& big_book() {
  static BigBook book;
  return book;
}

void BM_OpenBook(benchmark::State& st) {
  auto& book = big_book();
  for (auto _ : st) {
    auto main = work::identify_book_file(book.path);
    auto opened = work::open_book_with_drafts(*main, book.root);
    if (!opened) st.SkipWithError(opened.error().text().c_str());
    auto info = work::book_summary(opened->conn, *main);
    benchmark::DoNotOptimize(info);
  }
}
BENCHMARK(BM_OpenBook)->Unit(benchmark::kMillisecond);

void BM_BackupNow(benchmark::State& st) {
  auto& book = big_book();
  platform::Folders folders;
  folders.config = book.dir / "config";
  folders.data = book.dir / "data";
  folders.documents = book.dir / "docs";
  commands::AppState state;
  auto conn = work::open_work_connection(book.path);
  state.book_slot.value = work::load_opened_book_state(book.path, std::move(*conn));
  for (auto _ : st) {
    auto copied = backup::backup_book(folders, state, true, book.path.string());
    if (!copied) st.SkipWithError(copied.error().text().c_str());
    st.PauseTiming();
    fs::remove_all(book.dir / "docs");
    st.ResumeTiming();
  }
}
BENCHMARK(BM_BackupNow)->Unit(benchmark::kMillisecond);

void BM_PlainFileCopy(benchmark::State& st) {
  auto& book = big_book();
  fs::path target = book.dir / "copy.dirad";
  for (auto _ : st) {
    fs::copy_file(book.path, target, fs::copy_options::overwrite_existing);
    st.PauseTiming();
    fs::remove(target);
    st.ResumeTiming();
  }
  st.counters["bytes"] = static_cast<double>(fs::file_size(book.path));
}
BENCHMARK(BM_PlainFileCopy)->Unit(benchmark::kMillisecond);

}  // namespace
