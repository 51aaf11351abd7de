// Opening a book through the command, as the page asks for it (the settings
// read and the recent list included), against a fresh connection reading
// the id and title of every chapter; and the host's memory around a book of
// ten million characters: before it opens, at its peak after a whole-book
// preview, and after it closes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "platform/memory.h"
#include "session/app_state.h"

namespace {

namespace fs = std::filesystem;
using namespace quillstead;

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "open bench: %s\n", why.c_str());
  std::abort();
}

// The book open before the measured opens, as the author usually has it:
// each open replaces the open book and finds it first in the recent list.
void BM_OpenBookCommand(benchmark::State& st) {
  const auto& path = bench::bench_book({static_cast<int>(st.range(0)), 0});
  auto& app = bench::command_app("open");
  const nlohmann::json args = {{"path", path.string()}};
  app.call("open_book", args);
  for (auto _ : st) benchmark::DoNotOptimize(app.call("open_book", args));
  app.call("close_book", nlohmann::json::object());
}
BENCHMARK(BM_OpenBookCommand)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kOpenCommandCeilings[] = {
    bench::add_ceiling("BM_OpenBookCommand/200", "BM_FreshConnectionSelect/200", 3),
    bench::add_ceiling("BM_OpenBookCommand/2000", "BM_FreshConnectionSelect/2000", 3),
};

double resident_mb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// 3,334 chapters of 3,000 characters with ten cards named through them; the
// rename preview reads and searches every chapter's text.
void BM_BookMemory(benchmark::State& st) {
  const auto& path = bench::bench_book({3334, 10});
  auto& app = bench::command_app("open");
  platform::release_free_memory();
  const double before = resident_mb();
  double peak = 0, after = 0;
  const std::string name = bench::card_names(10)[0];
  for (auto _ : st) {
    app.call("open_book", {{"path", path.string()}});
    auto answer = app.call("rename_preview", {{"bookPath", path.string()},
                                              {"activeDraftId", 1},
                                              {"entityId", 1},
                                              {"from", name},
                                              {"to", "新名"}});
    if (answer.at("total").get<std::uint64_t>() == 0) give_up("the preview found nothing");
    answer = nullptr;
    peak = resident_mb();
    app.call("close_book", nlohmann::json::object());
    after = resident_mb();
  }
  st.counters["rss_before_MB"] = before;
  st.counters["rss_peak_MB"] = peak;
  st.counters["rss_after_close_MB"] = after;
  std::printf("book memory (10M characters): before %.1f MB, peak %.1f MB, after close %.1f MB\n",
              before, peak, after);
}
BENCHMARK(BM_BookMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
