// `materials_links` over 1,000 links of one book's work against a bare
// SELECT of the same rows on the same store: the command's settings read,
// book check, work id, typed column reads, citation reads and the answer's
// value may cost at most three times the plain read of the rows.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "materials/materials_db.h"
#include "work/book_state.h"

namespace {

using namespace quillstead;
namespace fs = std::filesystem;

constexpr int kLinks = 1000;

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "materials links bench: %s\n", why.c_str());
  std::abort();
}

// A book opened in a shell whose configuration folder is a temporary one,
// so the store the command opens is the bench's own.
struct LinksBench {
  fs::path config_root;
  std::unique_ptr<bench::OpenedBench> book;
  std::optional<materials::MaterialsDb> store;  // the bench's own connection to the same file

  LinksBench() {
    std::string tmpl = (fs::temp_directory_path() / "qs-links-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) give_up("no temporary folder");
    config_root = tmpl;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", config_root.c_str(), 1);
    book = std::make_unique<bench::OpenedBench>(bench::BookShape{10, 0});
    if (saved)
      ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");

    auto work_id = work::read_meta(book->conn(), "work_id");
    if (!work_id || !*work_id) give_up("the book has no work id");
    auto opened = materials::open_materials_db(book->shell.folders().config / "现实素材");
    if (!opened) give_up(opened.error().text());
    store.emplace(std::move(*opened));
    auto tx = db::Transaction::begin(store->conn);
    if (!tx) give_up(tx.error().text());
    for (int i = 1; i <= kLinks; ++i) {
      const std::string n = std::to_string(i);
      if (!store->conn.exec(
              "INSERT INTO saved(id,kind,ref,quote,citation,checked_at,created_at) VALUES(" + n +
              ",'passage','p" + n + "','臣光曰：礼之大节在于分，分莫大于名。第" + n +
              "条','{\"title\":\"资治通鉴·卷" + n + "\",\"grade\":\"A\",\"passageId\":" + n +
              "}',NULL," + n + ");INSERT INTO links(work_id,target,label,saved_id) VALUES('" +
              **work_id + "','entity:" + std::to_string(i % 50) + "','参照'," + n + ");"))
        give_up("seeding failed");
    }
    if (!tx->commit()) give_up("seeding failed");
    // The first call opens the command's own store; the measured ones find it open.
    (void)book->call("materials_links", nlohmann::json::object());
  }
  ~LinksBench() {
    book.reset();
    store.reset();
    std::error_code ec;
    fs::remove_all(config_root, ec);
  }
};

LinksBench& links_bench() {
  static LinksBench bench;
  return bench;
}

// The answer as the dispatcher receives it from the command, built and let go.
void BM_MaterialsLinks(benchmark::State& st) {
  auto& b = links_bench();
  std::size_t items = 0;
  for (auto _ : st) {
    items = b.book->call("materials_links", nlohmann::json::object()).size();
    benchmark::DoNotOptimize(items);
  }
  if (items != kLinks) give_up("the command listed " + std::to_string(items) + " links");
}

// The same with the text that the bridge writes for the page.
void BM_MaterialsLinksText(benchmark::State& st) {
  auto& b = links_bench();
  for (auto _ : st)
    benchmark::DoNotOptimize(
        b.book->call("materials_links", nlohmann::json::object()).dump().size());
}

// The floor: the command's own statement, every column of every row read
// into its type, nothing parsed and no JSON made.
void BM_SelectLinkRows(benchmark::State& st) {
  auto& b = links_bench();
  auto work_id = work::read_meta(b.book->conn(), "work_id");
  for (auto _ : st) {
    auto rows = b.store->conn.prepare(
        "SELECT s.id,s.kind,s.quote,s.citation,s.checked_at,s.created_at,s.deleted_at,l.target,"
        "l.label FROM saved s JOIN links l ON s.id=l.saved_id WHERE l.work_id=?1 AND (?2 IS "
        "NULL OR l.target=?2) AND s.deleted_at IS NULL ORDER BY s.id DESC");
    if (!rows) give_up(rows.error().text());
    rows->bind(1, **work_id).bind(2, nullptr);
    std::size_t bytes = 0;
    while (rows->step().value_or(false)) {
      bytes += static_cast<std::size_t>(rows->int64(0) + rows->int64(5));
      for (int c : {1, 2, 3, 7, 8}) bytes += rows->text(c).size();
      bytes += static_cast<std::size_t>(rows->is_null(4) + rows->is_null(6));
    }
    benchmark::DoNotOptimize(bytes);
  }
}

BENCHMARK(BM_MaterialsLinks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaterialsLinksText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectLinkRows)->Unit(benchmark::kMicrosecond);

// Writing 250 KB of JSON text costs about one more bare read; the text is
// shown beside the held ratio, not held to it.
[[maybe_unused]] const int kCeilings[] = {
    bench::add_ceiling("BM_MaterialsLinks", "BM_SelectLinkRows", 3),
    bench::add_ceiling("BM_MaterialsLinksText", "BM_SelectLinkRows", 0),
};

}  // namespace
