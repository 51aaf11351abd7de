// Cutting 200 chapters of 3,000 characters into the anchors, parts and
// windows of a foreshadow scan, held against the floor of one plain pass
// over the same text (each character decoded and counted once): the cutting
// should cost little more than reading the text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/ceilings.h"
#include "foreshadow_scan/source/scan_source.h"
#include "text/word_count.h"

namespace {

namespace qs = quillstead;
namespace scan = qs::ai::foreshadow;

const std::vector<scan::PickedChapter>& chapters() {
  static const std::vector<scan::PickedChapter> made = [] {
    const std::vector<std::string> sentences = {"林照推开门，看见窗台上那把旧钥匙。",
                                                "“走吧。”她说。",
                                                "雨一直没有停……",
                                                "他想起三年前的那个夜晚！",
                                                "地窖的门为什么开着？",
                                                "风吹过院子里的槐树。\n\n　　"};
    std::vector<scan::PickedChapter> out;
    for (int c = 0; c < 200; ++c) {
      std::string text;
      for (std::size_t i = 0; text.size() < 9000; ++i)
        text += sentences[(i + c) % sentences.size()];
      out.push_back({c + 1, "第" + std::to_string(c + 1) + "章 夜雨", std::move(text)});
    }
    return out;
  }();
  return made;
}

void BM_ScanSource200Chapters(benchmark::State& st) {
  const auto& run = chapters();
  for (auto _ : st) {
    auto source = scan::split_scan_source(run);
    benchmark::DoNotOptimize(source.windows.size());
  }
}
BENCHMARK(BM_ScanSource200Chapters)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanSource200Chapters_floor(benchmark::State& st) {
  const auto& run = chapters();
  for (auto _ : st) {
    std::int64_t visible = 0;
    for (const auto& chapter : run) visible += qs::text::count_visible_chars(chapter.content);
    benchmark::DoNotOptimize(visible);
  }
}
BENCHMARK(BM_ScanSource200Chapters_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

[[maybe_unused]] const int kScanSourceRatio = qs::bench::add_ceiling(
    "BM_ScanSource200Chapters/real_time", "BM_ScanSource200Chapters_floor/real_time", 2.0);

}  // namespace
