// Masking contact numbers in an inspiration text of 1 MB and 2 MB, beside
// one pass of a pattern for a single digit over the same text.
#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <string>

#include "bench/ceilings.h"
#include "inspiration/plan.h"

namespace {

namespace bench = quillstead::bench;

// Chinese prose with a date, a mobile number, an address and a landline now
// and then, as clipped notes hold them.
std::string notes_of(std::size_t bytes) {
  static const char* glyphs[] = {"山", "河", "风", "月", "人", "心", "，", "。", "走", "雨"};
  std::string out;
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    for (std::size_t k = 0; k < 40; ++k) out += glyphs[(i * 7 + k * 3) % 10];
    switch (i % 8) {
      case 1:
        out += "2024年3月" + std::to_string(i % 28 + 1) + "日";
        break;
      case 3:
        out += "电话138" + std::to_string(10000000 + i % 89999999);
        break;
      case 5:
        out += "写信到 lin" + std::to_string(i % 100) + "@mail.cn 。";
        break;
      case 7:
        out += "座机010-" + std::to_string(10000000 + i % 89999999);
        break;
      default:
        break;
    }
    out += '\n';
  }
  return out;
}

void BM_RedactContactNumbers(benchmark::State& state) {
  const std::string text = notes_of(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state)
    benchmark::DoNotOptimize(quillstead::inspiration::redact_contact_numbers(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_RedactContactNumbersFloor(benchmark::State& state) {
  const std::string text = notes_of(static_cast<std::size_t>(state.range(0)) << 20);
  const RE2 digit("[0-9]");
  for (auto _ : state) {
    std::size_t found = 0;
    re2::StringPiece rest(text);
    while (RE2::FindAndConsume(&rest, digit)) ++found;
    benchmark::DoNotOptimize(found);
  }
}

BENCHMARK(BM_RedactContactNumbers)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedactContactNumbersFloor)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kRedactCeilings[] = {
    bench::add_ceiling("BM_RedactContactNumbers/1", "BM_RedactContactNumbersFloor/1", 2),
    bench::add_ceiling("BM_RedactContactNumbers/2", "BM_RedactContactNumbers/1", 2.2),
};

}  // namespace
