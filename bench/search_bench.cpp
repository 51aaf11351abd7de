// The companion's text search through its command on generated books of
// 1,000, 10,000 and 20,000 chapters of 3,000 characters: a name found 20
// times across the book (the whole book read, as the page never fills), a
// name found once in the last chapter, and a character on every line (the
// page fills in the first chapter). Held against grep over the same texts,
// written to a file in book order, and the doubled book against the first.
// A bare SQL pass over the draft's texts is shown beside them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "db/sqlite.h"

extern char** environ;

namespace {

namespace qs = quillstead;

const std::string kName = "林照远";  // never in the filler
const std::string kLastName = "沈青禾";
const std::string kFrequent = "风";
constexpr int kNameHits = 20;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "search bench: %s failed\n", what);
  std::abort();
}

struct SearchBook {
  qs::bench::OpenedBench* bench = nullptr;
  std::filesystem::path text_file;  // the draft's texts in book order
};

// `name` put at the chapter's middle (at a character boundary) or its end.
void put_name(qs::db::Connection& conn, std::int64_t chapter, const std::string& name,
              bool at_end = false) {
  auto text =
      qs::db::query_value<std::string>(conn, "SELECT content FROM chapters WHERE id = ?1", chapter);
  check(text && *text, "chapter text");
  std::string t = **text;
  std::size_t at = at_end ? t.size() : t.size() / 2;
  while (at < t.size() && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80) ++at;
  t.insert(at, name);
  check(qs::db::execute(conn, "UPDATE chapters SET content = ?1 WHERE id = ?2", t, chapter)
            .has_value(),
        "name");
}

SearchBook& search_book(int chapters) {
  static std::map<int, SearchBook> books;
  auto& book = books[chapters];
  if (book.bench) return book;
  book.bench = &qs::bench::own_opened_bench({chapters, 0}, "search-" + std::to_string(chapters));
  auto& conn = book.bench->conn();
  auto order = qs::db::query_all(
      conn,
      "SELECT c.id FROM live_chapters c LEFT JOIN volumes v ON v.id = c.volume_id "
      "WHERE c.draft_id = 1 ORDER BY v.id IS NULL, v.sort, v.id, c.sort, c.id",
      [](const qs::db::Statement& r) { return r.int64(0); });
  check(order && order->size() == static_cast<std::size_t>(chapters), "book order");
  // Spread evenly, the last in the last chapter.
  for (int k = 1; k <= kNameHits; ++k)
    put_name(conn, (*order)[static_cast<std::size_t>(k * chapters / kNameHits - 1)], kName);
  put_name(conn, order->back(), kLastName, true);
  book.text_file = book.bench->path.parent_path() / "texts.txt";
  std::ofstream out(book.text_file, std::ios::binary);
  for (const auto id : *order) {
    auto text =
        qs::db::query_value<std::string>(conn, "SELECT content FROM chapters WHERE id = ?1", id);
    check(text && *text, "text");
    out << **text << '\n';
  }
  check(out.good(), "text file");
  return book;
}

void run_search(benchmark::State& st, const std::string& query, std::size_t hits, bool next_page) {
  auto& book = search_book(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    auto page = book.bench->call("search_text", {{"query", query}, {"offset", 0}});
    if (page["hits"].size() != hits || page["nextOffset"].is_null() == next_page) {
      std::fprintf(stderr, "search bench: %s gave %zu hits\n", query.c_str(), page["hits"].size());
      std::abort();
    }
    benchmark::DoNotOptimize(page);
  }
}

void BM_Search(benchmark::State& st) { run_search(st, kName, kNameHits, false); }
void BM_SearchLast(benchmark::State& st) { run_search(st, kLastName, 1, false); }
void BM_SearchPageFull(benchmark::State& st) { run_search(st, kFrequent, 20, true); }
BENCHMARK(BM_Search)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SearchLast)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchPageFull)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: `grep -F -c` of the name over the texts' file, every line read.
void BM_SearchGrep(benchmark::State& st) {
  auto& book = search_book(static_cast<int>(st.range(0)));
  const std::string file = book.text_file.string();
  std::string grep = "grep", fixed = "-F", count = "-c", query = kName;
  char* argv[] = {
      grep.data(), fixed.data(), count.data(), query.data(), const_cast<char*>(file.c_str()),
      nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  // Not /dev/null: grep then stops at the first match.
  const std::string out = (book.text_file.parent_path() / "grep.out").string();
  posix_spawn_file_actions_addopen(&quiet, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  for (auto _ : st) {
    pid_t pid = 0;
    check(posix_spawnp(&pid, "grep", &quiet, nullptr, argv, environ) == 0, "grep");
    int status = 0;
    check(::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0,
          "grep's exit");
  }
  posix_spawn_file_actions_destroy(&quiet);
}
BENCHMARK(BM_SearchGrep)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Shown: every live text of the draft selected and touched once.
void BM_SearchSqlScan(benchmark::State& st) {
  auto& book = search_book(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    std::size_t bytes = 0;
    auto walked = qs::db::for_each_row(
        book.bench->conn(), "SELECT content FROM live_chapters WHERE draft_id = 1",
        [&](const qs::db::Statement& r) { bytes += r.text_view(0).size(); });
    check(walked.has_value(), "scan");
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_SearchSqlScan)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

[[maybe_unused]] const int kAgainstGrep =
    qs::bench::add_ceiling("BM_Search/10000/real_time", "BM_SearchGrep/10000/real_time", 2);
[[maybe_unused]] const int kAgainstGrepDoubled =
    qs::bench::add_ceiling("BM_Search/20000/real_time", "BM_SearchGrep/20000/real_time", 2);
[[maybe_unused]] const int kLastAgainstGrep =
    qs::bench::add_ceiling("BM_SearchLast/10000/real_time", "BM_SearchGrep/10000/real_time", 2);
// A full page reads a chapter, not the book.
[[maybe_unused]] const int kPageFull = qs::bench::add_ceiling(
    "BM_SearchPageFull/10000/real_time", "BM_SearchGrep/10000/real_time", 0.25);
[[maybe_unused]] const int kGrowth =
    qs::bench::add_ceiling("BM_Search/20000/real_time", "BM_Search/10000/real_time", 2.2);
[[maybe_unused]] const int kSmallAgainstGrep =
    qs::bench::add_ceiling("BM_Search/1000/real_time", "BM_SearchGrep/1000/real_time", 0);
[[maybe_unused]] const int kTenfold =
    qs::bench::add_ceiling("BM_Search/10000/real_time", "BM_Search/1000/real_time", 0);
[[maybe_unused]] const int kAgainstScan =
    qs::bench::add_ceiling("BM_Search/10000/real_time", "BM_SearchSqlScan/10000/real_time", 0);

}  // namespace
