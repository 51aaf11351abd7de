// The reading companion's back end against plain floors in the same run (its
// text search is in search_bench.cpp): the measure and estimate of a
// 48,000-byte turn against a compact write of its input; and the save of 160
// entries of 512 KiB against writing the same bytes to a temporary file and
// renaming it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ceilings.h"
#include "bench/temp_folder.h"
#include "companion/history.h"
#include "companion/turn_records.h"
#include "json/value.h"

namespace {

using namespace quillstead;
namespace companion = quillstead::companion;
using json::Json;

std::size_t measure_of(const Json& input) {
  auto round = companion::read_turn_input(input);
  if (!round) std::abort();
  return companion::measure_text(*round)->size();
}

// Exactly 48,000 bytes of measure: 20 tools with schemas, messages of about
// 1,100 bytes of prose, and a last one of plain letters that fills the rest.
Json turn_input() {
  Json input = {{"messages", Json::array()}, {"tools", Json::array()}};
  for (int i = 0; i < 20; ++i)
    input["tools"].push_back(
        {{"name", "tool_" + std::to_string(i)},
         {"description", "在书中查找一段文字，并给出它所在的章节"},
         {"inputSchema",
          {{"type", "object"},
           {"properties", {{"query", {{"type", "string"}, {"maxLength", 80}}}}},
           {"required", {"query"}}}}});
  std::string body;
  while (body.size() < 1050) body += "林照推开窗，看见\"院子\"里站着一个人。\n";
  for (int i = 0; measure_of(input) + 2 * body.size() < companion::kMaxMeasure; ++i)
    input["messages"].push_back({{"role", i % 2 ? "assistant" : "user"}, {"content", body}});
  input["messages"].push_back({{"role", "user"}, {"content", ""}});
  const std::size_t rest = companion::kMaxMeasure - measure_of(input);
  input["messages"].back()["content"] = std::string(rest, 'a');
  return input;
}

void BM_TurnMeasure(benchmark::State& st) {
  auto round = companion::read_turn_input(turn_input());
  if (!round) std::abort();
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto estimate = companion::estimate_turn(*round, {40, 2000, 8000});
    if (!estimate) std::abort();
    benchmark::DoNotOptimize(estimate);
  }
  bytes = companion::measure_text(*round)->size();
  st.counters["measure_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TurnMeasure);

void BM_TurnCompactWrite(benchmark::State& st) {
  const Json input = turn_input();
  for (auto _ : st) {
    auto text = json::compact_text(input);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_TurnCompactWrite);

// 160 entries, 512 KiB written compact.
Json history_entries() {
  Json entries = Json::array();
  const std::string text(524'288 / 160 - 40, 'a');
  for (int i = 0; i < 160; ++i)
    entries.push_back({{"role", i % 2 ? "vu" : "user"}, {"id", i}, {"text", text}});
  return entries;
}

void BM_HistorySave(benchmark::State& st) {
  bench::TempFolder folder;
  const Json entries = history_entries();
  for (auto _ : st) {
    auto saved = companion::save_vidozod_history(folder.path(), "/books/长夜.dirad", entries);
    if (!saved) std::abort();
  }
  st.counters["bytes"] = static_cast<double>(json::compact_text(entries).size());
}
BENCHMARK(BM_HistorySave)->Unit(benchmark::kMillisecond);

// What the save's write does in the least: the bytes to a temporary file,
// flushed to disk, and renamed over the file.
void BM_HistoryWriteRename(benchmark::State& st) {
  bench::TempFolder folder;
  const std::string bytes = "{\"/books/长夜.dirad\":" + json::compact_text(history_entries()) + "}";
  const auto tmp = folder.path() / "h.tmp";
  const auto file = folder.path() / "h.json";
  for (auto _ : st) {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), file.c_str()) != 0)
      std::abort();
  }
}
BENCHMARK(BM_HistoryWriteRename)->Unit(benchmark::kMillisecond);

const int kMeasure = bench::add_ceiling("BM_TurnMeasure", "BM_TurnCompactWrite", 2);
const int kSave = bench::add_ceiling("BM_HistorySave", "BM_HistoryWriteRename", 3);

}  // namespace
