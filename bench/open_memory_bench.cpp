// Opening a book through the command, as the page asks for it (the settings
// read and the recent list included), against a fresh connection reading
// the id and title of every chapter; and the host's memory around a book of
// ten million characters: before it opens, at its peak after a whole-book
// preview, and after it closes; and what a host keeps once a session over a
// book of 10,000 chapters is closed, against a host that opened it once.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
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
#include "text/hash.h"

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

// The book of the big-book figures: 10,000 chapters of 640 characters (6.4
// million in all) naming ten cards.
constexpr bench::BookShape kTenThousand{10000, 10, 640};

// Runs `work` in a child process of its own, which starts as this one stands
// (no book open, free memory returned), and answers the resident size the
// child reports when it is done.
template <class Work>
double child_resident_mb(Work&& work) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) give_up("no pipe");
  platform::release_free_memory();
  const pid_t child = ::fork();
  if (child < 0) give_up("no fork");
  if (child == 0) {
    ::close(pipe_fds[0]);
    work();
    const double mb = resident_mb();
    const bool sent = ::write(pipe_fds[1], &mb, sizeof mb) == static_cast<ssize_t>(sizeof mb);
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  double mb = 0;
  const bool read_all = ::read(pipe_fds[0], &mb, sizeof mb) == static_cast<ssize_t>(sizeof mb);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!read_all || !WIFEXITED(status) || WEXITSTATUS(status) != 0) give_up("the child failed");
  return mb;
}

nlohmann::json book_args(const std::filesystem::path& path) {
  return {{"bookPath", path.string()}, {"activeDraftId", 1}};
}

// What an author's session does across the whole book: the catalogue and
// totals, every chapter opened, one saved, a card's name looked for in all
// of them.
void work_through_book(bench::CommandApp& app, const std::filesystem::path& path) {
  app.call("open_book", {{"path", path.string()}});
  const auto volumes = app.call("list_volumes", book_args(path));
  app.call("word_stats", book_args(path));
  std::vector<std::int64_t> ids;
  for (const auto& volume : volumes)
    for (const auto& chapter : volume.at("chapters")) ids.push_back(chapter.at("id"));
  if (ids.size() != static_cast<std::size_t>(kTenThousand.chapters)) give_up("chapters missing");
  std::string last;
  for (const auto id : ids) {
    auto args = book_args(path);
    args["chapterId"] = id;
    last = app.call("get_chapter", args).at("content").get<std::string>();
  }
  auto save = book_args(path);
  save["chapterId"] = ids.back();
  save["content"] = bench::with_one_change(last);
  save["expectedHash"] = text::content_hash(last);
  app.call("save_chapter", save);
  auto preview = book_args(path);
  preview.update(
      {{"entityId", 1}, {"from", bench::card_names(kTenThousand.cards)[0]}, {"to", "新名"}});
  if (app.call("rename_preview", preview).at("total").get<std::uint64_t>() == 0)
    give_up("the preview found nothing");
  app.call("list_volumes", book_args(path));
}

// The host's memory once the book is closed after a session over all of it,
// against a fresh host that opened the same book once and closed it: what
// the session leaves behind past the close. Each runs in a process of its own.
void BM_MemoryAfterClose(benchmark::State& st) {
  const auto& path = bench::bench_book(kTenThousand);
  double worked = 0, fresh = 0;
  for (auto _ : st) {
    fresh = child_resident_mb([&] {
      auto& app = bench::command_app("memory-fresh");
      app.call("open_book", {{"path", path.string()}});
      app.call("close_book", nlohmann::json::object());
    });
    worked = child_resident_mb([&] {
      auto& app = bench::command_app("memory-worked");
      work_through_book(app, path);
      app.call("close_book", nlohmann::json::object());
    });
  }
  st.counters["rss_after_close_MB"] = worked;
  st.counters["floor_rss_MB"] = fresh;
  st.counters["ratio"] = worked / fresh;
  std::printf(
      "memory after close (10,000 chapters): %.1f MB, floor (opened once) %.1f MB, "
      "ratio %.2f\n",
      worked, fresh, worked / fresh);
}
BENCHMARK(BM_MemoryAfterClose)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
