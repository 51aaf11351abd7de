// Reading a streamed answer: 1 MB of server-sent events split into lines and
// events, each event's data passed through the key hiding, fed in 1-byte and 4 KB pieces, against a
// plain memchr line split of the same bytes in the same pieces.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/ceilings.h"
#include "llm/stream.h"

namespace {

using quillstead::ai::llm::KeyHidingBuffer;
using quillstead::ai::llm::SseReader;

constexpr std::string_view kKey = "sk-bench-0123456789abcdef";

// Events shaped as the services send them: one chunk record per delta of
// a few Chinese characters; now and then a delta carries the key or its
// first letters, as an echoing model might.
const std::string& stream_bytes() {
  static const std::string bytes = [] {
    static const char* words[] = {"山河", "风", "月色，", "人心", "。", "the ", "sk-", "走"};
    std::string out;
    for (std::size_t i = 0; out.size() < (std::size_t{1} << 20); ++i) {
      out += R"(data: {"id":"chatcmpl-7f3a","object":"chat.completion.chunk","created":1767000000,)"
             R"("model":"deepseek-flash","choices":[{"index":0,"delta":{"content":")";
      out += words[i % 8];
      out += words[(i * 5 + 3) % 8];
      if (i % 50 == 0) out += kKey;
      out += R"("},"finish_reason":null}]})";
      out += i % 3 == 0 ? "\r\n\r\n" : "\n\n";
    }
    return out;
  }();
  return bytes;
}

void feed_stream(benchmark::State& state) {
  const std::string& bytes = stream_bytes();
  const auto step = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    SseReader reader;
    KeyHidingBuffer hidden(kKey);
    std::size_t delivered = 0;
    auto on_event = [&](std::string_view data) {
      delivered += hidden.push(data).size();
      return true;
    };
    for (std::size_t at = 0; at < bytes.size(); at += step)
      reader.feed(std::string_view(bytes).substr(at, step), on_event);
    delivered += hidden.finish().size();
    benchmark::DoNotOptimize(delivered);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The least any piecewise line reader does: find line feeds, keep the
// unfinished line between pieces.
void split_lines(benchmark::State& state) {
  const std::string& bytes = stream_bytes();
  const auto step = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::string partial;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      std::string_view piece = std::string_view(bytes).substr(at, step);
      while (!piece.empty()) {
        const void* nl = std::memchr(piece.data(), '\n', piece.size());
        if (!nl) {
          partial.append(piece);
          break;
        }
        const auto len = static_cast<std::size_t>(static_cast<const char*>(nl) - piece.data());
        partial.append(piece.substr(0, len));
        lines += partial.size() + 1;
        partial.clear();
        piece.remove_prefix(len + 1);
      }
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_SseReadHidingKey(benchmark::State& state) { feed_stream(state); }
void BM_SseMemchrLineSplit(benchmark::State& state) { split_lines(state); }

// The ratio takes the fastest of five runs on each side: on a shared machine
// a single run of either side may be slowed by others.
BENCHMARK(BM_SseReadHidingKey)->Arg(1)->Arg(4096)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SseMemchrLineSplit)->Arg(1)->Arg(4096)->Repetitions(5)->Unit(benchmark::kMillisecond);

const int kPieces =
    quillstead::bench::add_ceiling("BM_SseReadHidingKey/1", "BM_SseMemchrLineSplit/1", 3.0);
const int kBlocks =
    quillstead::bench::add_ceiling("BM_SseReadHidingKey/4096", "BM_SseMemchrLineSplit/4096", 3.0);

}  // namespace
