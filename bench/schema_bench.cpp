// The schema upgrade on real files: a new file from 0 to the current version,
// and a populated book of the first version brought to the current one. The
// data steps that are not built yet are left out, as in the tests.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/temp_folder.h"
#include "work/migrate.h"

using namespace quillstead;

namespace {

namespace fs = std::filesystem;

std::expected<void, AppError> no_data_step(db::Connection&) { return {}; }

std::expected<std::vector<std::int64_t>, AppError> no_alignment(db::Connection&) { return {}; }

// With `real_steps` false the data steps of the legacy conversions do
// nothing, so the figure is that of the scripts and the runner alone.
struct Plan {
  std::vector<work::Migration> table;
  explicit Plan(bool real_steps = false) {
    auto real = work::migration_table();
    table.assign(real.begin(), real.end());
    if (real_steps) return;
    for (int v : {14, 16, 30, 32, 43, 44}) table[v - 1].data_step = &no_data_step;
  }
  work::MigrationPlan plan() const { return {table, &no_alignment}; }
};

using Folder = bench::TempFolder;

// Setup failures end the run: a benchmark of a broken fixture means nothing.
template <class Result>
void need(const Result& r, const char* what) {
  if (r) return;
  std::fprintf(stderr, "%s: %s\n", what, r.error().debug().c_str());
  std::abort();
}

db::Connection open_book(const fs::path& path) {
  auto c = db::Connection::open(path, db::Connection::Mode::ReadWriteCreate);
  if (!c) std::abort();
  (void)db::query_text(*c, "PRAGMA journal_mode = DELETE");
  c->set_busy_timeout(5000);
  (void)c->exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL;");
  return std::move(*c);
}

void migrate_or_abort(db::Connection& c, const Plan& plan) {
  if (auto r = work::migrate_work_db(c, plan.plan()); !r) {
    std::fprintf(stderr, "upgrade failed: %s\n", r.error().debug().c_str());
    std::abort();
  }
}

void BM_MigrateNewFile(benchmark::State& state) {
  Folder folder;
  Plan plan;
  int n = 0;
  for (auto _ : state) {
    const fs::path path = folder.path() / ("new" + std::to_string(n++) + ".dirad");
    auto c = open_book(path);
    migrate_or_abort(c, plan);
  }
}
BENCHMARK(BM_MigrateNewFile)->Unit(benchmark::kMillisecond);

// A first-version book: 2,000 chapters of about 3,000 characters in 20
// volumes, 200 cards with aliases and fields, mentions and snapshots.
void write_version_one_book(const fs::path& path, const Plan& plan, int chapters) {
  auto c = open_book(path);
  need(c.exec("PRAGMA foreign_keys = OFF;"), "foreign keys off");
  need(work::apply_migrations(std::span(plan.table).first(1), 0, c), "version 1");
  need(c.exec("PRAGMA foreign_keys = ON;"), "foreign keys on");
  need(c.exec("BEGIN"), "begin");
  std::string paragraph;
  while (paragraph.size() < 9000) paragraph += "夜雨落在旧港的石阶上，林舟提着灯走过空荡的码头。\n";
  auto vol = c.prepare("INSERT INTO volumes (id, title, sort) VALUES (?1, ?2, ?1)");
  for (int v = 1; v <= 20; ++v) {
    vol->bind(1, v).bind(2, "第" + std::to_string(v) + "卷");
    need(vol->run(), "volume");
    vol->reset();
  }
  auto ent =
      c.prepare("INSERT INTO entities (id, type, name, notes) VALUES (?1, 'person', ?2, '')");
  auto alias = c.prepare("INSERT INTO entity_aliases VALUES (?1, ?2)");
  auto field = c.prepare(
      "INSERT INTO entity_fields (entity_id, key, value, sort) VALUES (?1, '身份', '旅人', 0)");
  for (int e = 1; e <= 200; ++e) {
    ent->bind(1, e).bind(2, "人物" + std::to_string(e));
    alias->bind(1, e).bind(2, "别名" + std::to_string(e));
    field->bind(1, e);
    need(ent->run(), "card");
    need(alias->run(), "alias");
    need(field->run(), "field");
    ent->reset();
    alias->reset();
    field->reset();
  }
  auto ch = c.prepare(
      "INSERT INTO chapters (id, volume_id, title, sort, content, word_count) VALUES (?1, ?2, ?3, "
      "?4, ?5, ?6)");
  auto snap =
      c.prepare("INSERT INTO snapshots (chapter_id, content, reason) VALUES (?1, ?2, 'auto')");
  auto men = c.prepare(
      "INSERT INTO mentions (entity_id, chapter_id, start_offset, end_offset) VALUES (?1, ?2, ?3, "
      "?3 + 2)");
  for (int i = 1; i <= chapters; ++i) {
    ch->bind(1, i)
        .bind(2, (i - 1) / 100 + 1)
        .bind(3, "第" + std::to_string(i) + "章")
        .bind(4, i)
        .bind(5, paragraph)
        .bind(6, 3000);
    need(ch->run(), "chapter");
    ch->reset();
    if (i % 4 == 0) {
      snap->bind(1, i).bind(2, paragraph);
      need(snap->run(), "snapshot");
      snap->reset();
    }
    for (int m = 0; m < 10; ++m) {
      men->bind(1, (i + m) % 200 + 1).bind(2, i).bind(3, m * 40);
      need(men->run(), "mention");
      men->reset();
    }
  }
  need(c.exec("COMMIT"), "commit");
}

void BM_MigratePopulatedVersionOneBook(benchmark::State& state) {
  Folder folder;
  const Plan plan(state.range(1) != 0);
  const fs::path original = folder.path() / "v1.dirad";
  write_version_one_book(original, plan, static_cast<int>(state.range(0)));
  {
    // The real steps may not be built yet; say so instead of timing a failure.
    const fs::path probe = folder.path() / "probe.dirad";
    fs::copy_file(original, probe);
    auto c = open_book(probe);
    if (auto r = work::migrate_work_db(c, plan.plan()); !r) {
      state.SkipWithError(("upgrade failed: " + r.error().debug()).c_str());
      return;
    }
  }
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(original)) / (1024.0 * 1024.0);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path path = folder.path() / ("copy" + std::to_string(n++) + ".dirad");
    fs::copy_file(original, path);
    auto c = open_book(path);
    state.ResumeTiming();
    migrate_or_abort(c, plan);
    state.PauseTiming();
    c.close();
    fs::remove(path);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MigratePopulatedVersionOneBook)
    ->ArgNames({"chapters", "real_steps"})
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
