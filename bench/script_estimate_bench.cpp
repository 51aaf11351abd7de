// The estimate of a screenplay conversion of a novel of 5,000, then 10,000
// chapters (20 paragraphs of about 60 characters each) up to its middle
// chapter, without an architecture and with nothing converted yet: the
// preparation of the jobs and the arithmetic, against the floor of a bare
// read of the same chapters' texts, one by one. Held to 3 times the floor and to 2.2
// times when the chapters double.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/ceilings.h"
#include "commands/script/conversion_estimate.h"
#include "commands/script/conversion_prep.h"
#include "db/sqlite.h"
#include "llm/chat.h"
#include "work/connection.h"
#include "work/drafts.h"
#include "work/new_book.h"

namespace {

using namespace quillstead;
namespace fs = std::filesystem;

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "script estimate bench: %s\n", why.c_str());
  std::abort();
}

struct NovelBook {
  fs::path dir;
  fs::path path;
  db::Connection conn;
  std::int64_t draft = 0;
  std::int64_t middle = 0;          // the last chapter converted
  std::vector<std::int64_t> range;  // the chapters up to it
  ~NovelBook() {
    conn = {};
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

std::string chapter_text(int c) {
  std::string text;
  for (int p = 0; p < 20; ++p) {
    if (p) text += '\n';
    text += "第" + std::to_string(c + 1) + "章第" + std::to_string(p + 1) +
            "段，林照推开山门，雨水顺着檐角落下，远处的钟声一下一下敲进夜色里，他没有回头。";
  }
  return text;
}

NovelBook& book(int chapters) {
  static std::map<int, NovelBook> made;
  if (auto it = made.find(chapters); it != made.end()) return it->second;
  auto& out = made[chapters];
  std::string tmpl = (fs::temp_directory_path() / "qs-script-estimate-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) give_up("no temp folder");
  out.dir = tmpl;
  out.path = out.dir / "书.dirad";
  auto novel = work::create_new_book_file(
      out.path, "书", [](db::Connection& c) { return work::seed_first_draft(c, false); });
  if (!novel) give_up(novel.error().debug());
  out.conn = std::move(novel->conn);
  if (!out.conn.exec("BEGIN")) give_up("begin");
  if (!out.conn.exec("DELETE FROM chapters")) give_up("delete");
  for (int c = 0; c < chapters; ++c) {
    const auto text = chapter_text(c);
    if (!db::execute(
            out.conn,
            "INSERT INTO chapters (volume_id, title, sort, content, word_count, draft_id) "
            "VALUES ((SELECT id FROM volumes WHERE draft_id = 1 LIMIT 1), ?1, ?2, ?3, ?4, 1)",
            "第" + std::to_string(c + 1) + "章", std::int64_t{c}, text,
            static_cast<std::int64_t>(text.size())))
      give_up("insert");
    if (c < chapters / 2) out.range.push_back(out.conn.last_insert_rowid());
    if (c + 1 == chapters / 2) out.middle = out.conn.last_insert_rowid();
  }
  auto draft = work::insert_script_draft_row(out.conn, "剧", 1);
  if (!draft) give_up(draft.error().debug());
  out.draft = *draft;
  if (!out.conn.exec("COMMIT")) give_up("commit");
  return out;
}

screenplay::Target target_of(const NovelBook& b) {
  screenplay::ConversionRequest request;
  request.draft_id = b.draft;
  request.through_chapter_id = b.middle;
  return screenplay::ConversionTarget{request};
}

// The texts of the chapters up to the middle one, read one by one in
// catalogue order on a fresh read-only connection in one read transaction.
void BM_ScriptEstimateFloor(benchmark::State& st) {
  auto& b = book(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    auto novel = work::open_work_readonly(b.path);
    if (!novel) give_up(novel.error().debug());
    auto tx = db::Transaction::begin_deferred(*novel, db::Deferred::ReadOnly);
    if (!tx) give_up(tx.error().data());
    std::size_t bytes = 0;
    for (auto id : b.range) {
      auto text = db::query_text(*novel, "SELECT content FROM live_chapters WHERE id = ?1", id);
      if (!text || !*text) give_up("read");
      bytes += (*text)->size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ScriptEstimateFloor)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ScriptEstimate(benchmark::State& st) {
  auto& b = book(static_cast<int>(st.range(0)));
  const auto target = target_of(b);
  const auto prices = ai::llm::prices_of(ai::llm::Service::DeepSeek);
  std::uint64_t requests = 0;
  for (auto _ : st) {
    auto novel = work::open_work_readonly(b.path);
    if (!novel) give_up(novel.error().debug());
    auto prepared = commands::prepare_conversion(b.conn, *novel, b.draft, target);
    if (!prepared) give_up(prepared.error().debug());
    const auto cost = commands::estimate_conversion(prepared->jobs, target, prices);
    requests = cost.requests;
    benchmark::DoNotOptimize(cost);
  }
  st.counters["requests"] = static_cast<double>(requests);
}
BENCHMARK(BM_ScriptEstimate)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kAgainstRead =
    bench::add_ceiling("BM_ScriptEstimate/5000", "BM_ScriptEstimateFloor/5000", 3.0);
[[maybe_unused]] const int kAgainstReadDoubled =
    bench::add_ceiling("BM_ScriptEstimate/10000", "BM_ScriptEstimateFloor/10000", 3.0);
[[maybe_unused]] const int kDoubled =
    bench::add_ceiling("BM_ScriptEstimate/10000", "BM_ScriptEstimate/5000", 2.2);

}  // namespace
