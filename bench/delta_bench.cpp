// The text delta of a chapter save: two texts that differ in one paragraph,
// at 1 MB and as the text doubles, strict (the anchor carry-over) and loose.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text/text_delta.h"

namespace {

using quillstead::text::text_delta;

// Distinct paragraphs of about 120 bytes of mixed Chinese and punctuation.
std::vector<std::string> paragraphs_of(std::size_t bytes) {
  static const char* glyphs[] = {"山", "河", "风", "月", "人", "心", "，", "。", "“", "”", "走"};
  std::vector<std::string> out;
  std::size_t total = 0;
  for (std::size_t i = 0; total < bytes; ++i) {
    std::string p = "第" + std::to_string(i) + "段";
    for (std::size_t k = 0; k < 36; ++k) p += glyphs[(i * 7 + k * 5 + k / 3) % 11];
    total += p.size() + 1;
    out.push_back(std::move(p));
  }
  return out;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += '\n';
  }
  return out;
}

void delta_one_paragraph(benchmark::State& state, bool loose) {
  const auto mb = static_cast<std::size_t>(state.range(0));
  auto paragraphs = paragraphs_of(mb << 20);
  const std::string old_text = join(paragraphs);
  paragraphs[paragraphs.size() / 2] = "这一段被作者整个重写了，换成了新的句子。";
  const std::string new_text = join(paragraphs);
  for (auto _ : state) {
    auto delta = text_delta(old_text, new_text, loose);
    benchmark::DoNotOptimize(delta);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(old_text.size() + new_text.size()));
}

// A paragraph moved from the start to the end: the whole text is middle, so
// every line goes through the index and the patience step.
void BM_TextDeltaMovedParagraph(benchmark::State& state) {
  const auto mb = static_cast<std::size_t>(state.range(0));
  auto paragraphs = paragraphs_of(mb << 20);
  const std::string old_text = join(paragraphs);
  std::rotate(paragraphs.begin(), paragraphs.begin() + 1, paragraphs.end());
  const std::string new_text = join(paragraphs);
  for (auto _ : state) {
    auto delta = text_delta(old_text, new_text, false);
    benchmark::DoNotOptimize(delta);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(old_text.size() + new_text.size()));
}

void BM_TextDeltaStrict(benchmark::State& state) { delta_one_paragraph(state, false); }
void BM_TextDeltaLoose(benchmark::State& state) { delta_one_paragraph(state, true); }

BENCHMARK(BM_TextDeltaStrict)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextDeltaLoose)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextDeltaMovedParagraph)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);

}  // namespace
