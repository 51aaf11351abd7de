// Carrying an analysed chapter's stages onto the saved text, as every save
// of a chapter with stored stages does: a 20,000-character chapter with 30
// stages and their mood spans, one paragraph edited, held against the text
// delta of the same edit; and the character diff at its 64-edit bound.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ceilings.h"
#include "structure/reanchor.h"
#include "structure/stages.h"
#include "text/text_delta.h"
#include "text/utf8.h"

namespace {

using quillstead::ai::structure::ChapterMoodSpan;
using quillstead::ai::structure::ChapterStage;
using quillstead::ai::structure::ReaderMood;

constexpr std::size_t kChars = 20000;
constexpr std::size_t kParagraphChars = 200;  // line feed included
constexpr std::size_t kStages = 30;

// Paragraphs of mixed Chinese and punctuation, none repeating another.
std::u32string chapter_chars() {
  static const char32_t glyphs[] =
      U"山河风月人心走来去说看听想知道门窗灯火雨雪天地日夜春秋花草"
      U"树林江湖城市街巷楼台书剑琴棋笑哭喜怒";
  constexpr std::size_t n = sizeof(glyphs) / sizeof(glyphs[0]) - 1;
  std::u32string out;
  std::uint32_t seed = 12345;
  while (out.size() < kChars) {
    for (std::size_t k = 0; k + 1 < kParagraphChars && out.size() < kChars; ++k) {
      seed = seed * 1103515245u + 12345u;
      out += (k % 17 == 16) ? U'，' : glyphs[(seed >> 16) % n];
    }
    if (out.size() < kChars) out += U'\n';
  }
  return out;
}

std::string utf8(const std::u32string& chars) {
  std::string out;
  for (char32_t c : chars) quillstead::text::append_utf8(out, c);
  return out;
}

// 30 titled stages on paragraph starts, each with an automatic span over
// its first paragraph.
std::string stored_stages(const std::u32string& chars) {
  const std::size_t paragraphs = chars.size() / kParagraphChars;
  std::vector<ChapterStage> stages(kStages);
  for (std::size_t i = 0; i < kStages; ++i) {
    auto& s = stages[i];
    s.title = "第" + std::to_string(i + 1) + "段";
    s.start = i * paragraphs / kStages * kParagraphChars;
    s.end = i + 1 == kStages ? chars.size() : (i + 1) * paragraphs / kStages * kParagraphChars;
    s.moods.push_back({s.start, s.start + kParagraphChars - 1, ReaderMood::Tension, 3, std::nullopt,
                       std::uint8_t{1}});
  }
  auto json = quillstead::ai::structure::serialize_chapter_stages(stages);
  if (!json) std::abort();
  return *json;
}

struct Fixture {
  std::string source;
  std::string one_paragraph;  // a few characters typed into one paragraph
  std::string spread_edits;   // 32 characters replaced across the text: 64 edits
  std::string stages;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture out;
    const std::u32string chars = chapter_chars();
    out.source = utf8(chars);
    out.stages = stored_stages(chars);
    std::u32string typed = chars;
    typed.replace(50 * kParagraphChars + 40, 6, U"她忽然停下脚步。");
    out.one_paragraph = utf8(typed);
    std::u32string spread = chars;
    for (std::size_t i = 0; i < 32; ++i) {
      char32_t& c = spread[i * 600 + 7];
      c = c == U'甲' ? U'乙' : U'甲';
    }
    out.spread_edits = utf8(spread);
    return out;
  }();
  return f;
}

void reanchor(benchmark::State& state, const std::string& now) {
  const Fixture& f = fixture();
  if (!quillstead::ai::structure::reanchor_stages(f.source, now, f.stages, false)) std::abort();
  for (auto _ : state) {
    auto carried = quillstead::ai::structure::reanchor_stages(f.source, now, f.stages, false);
    benchmark::DoNotOptimize(carried);
  }
}

void BM_ReanchorOneParagraph(benchmark::State& state) { reanchor(state, fixture().one_paragraph); }
void BM_Reanchor64Edits(benchmark::State& state) { reanchor(state, fixture().spread_edits); }

// The line delta of the same edit, which the save path builds anyway.
void BM_TextDeltaOneParagraph(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto delta = quillstead::text::text_delta(f.source, f.one_paragraph, false);
    benchmark::DoNotOptimize(delta);
  }
}

// The loose delta, which the carry builds when an edit cuts a mood span.
void BM_TextDeltaLooseOneParagraph(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto delta = quillstead::text::text_delta(f.source, f.one_paragraph, true);
    benchmark::DoNotOptimize(delta);
  }
}

// Reading the stored list against its text, the first step of every carry.
void BM_ParseStoredStages(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto stages = quillstead::ai::structure::parse_chapter_stages(f.source, f.stages);
    benchmark::DoNotOptimize(stages);
  }
}

BENCHMARK(BM_ReanchorOneParagraph)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextDeltaLooseOneParagraph)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseStoredStages)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextDeltaOneParagraph)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reanchor64Edits)->Unit(benchmark::kMicrosecond);

// The edit cuts the span of its paragraph, so the carry builds the loose
// delta of the same edit itself: that delta is the floor it is held to. The
// strict delta of the anchors is shown beside it.
[[maybe_unused]] const int kReanchorCeilings[] = {
    quillstead::bench::add_ceiling("BM_ReanchorOneParagraph", "BM_TextDeltaLooseOneParagraph", 2),
    quillstead::bench::add_ceiling("BM_ReanchorOneParagraph", "BM_TextDeltaOneParagraph", 0),
};

}  // namespace
