// The story weave's save and read of a long book's weave: 2,000 events with
// 6,000 scenes told over 50 parts, and the same doubled. The save is shown
// beside a bare strict parse of the document's text plus an UPDATE of the
// same text (target at most 3x), and the doubled save beside the single one
// (target at most 2.2x); the read beside a bare parse (target at most 3x).
// The ratios are printed, not held.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>

#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "platform/bridge_json.h"
#include "weave/format.h"

namespace {

using namespace quillstead;
using weave::Document;

constexpr std::int64_t kDay = 1440;
constexpr std::int64_t k2025 = 28928160;

// `events` one-day events on 20 lines, three scenes each, every event and
// scene told once, the events spread over 50 parts.
Document long_weave(int events) {
  Document d;
  d.axis_range = weave::AxisRange{k2025, k2025 + events * kDay};
  for (int t = 0; t < 20; ++t)
    d.tracks.push_back(
        {"t" + std::to_string(t), "线" + std::to_string(t), static_cast<std::uint32_t>(t), false});
  const int per_part = events / 50;
  for (int p = 0; p < 50; ++p) {
    weave::Part part;
    part.id = "p" + std::to_string(p);
    part.title = "篇" + std::to_string(p);
    part.chapters = static_cast<std::uint32_t>(per_part);
    d.parts.push_back(std::move(part));
  }
  for (int i = 0; i < events; ++i) {
    const std::string id = "e" + std::to_string(i);
    weave::Fact e;
    e.id = id;
    e.title = "事件" + std::to_string(i);
    e.track = "t" + std::to_string(i % 20);
    e.color = "#4275A4";
    e.start = k2025 + i * kDay;
    e.end = e.start + kDay;
    e.note = "这一天发生的事，写得稍长一些，好让文档接近真实的大小。";
    d.facts.push_back(e);
    auto& part = d.parts[static_cast<std::size_t>(i / per_part)];
    const auto from = static_cast<std::uint32_t>(i % per_part);
    part.occurrences.push_back({"o" + id, id, std::nullopt, from, 1, "", {}});
    for (int s = 0; s < 3; ++s) {
      weave::Fact sc;
      sc.id = id + "-s" + std::to_string(s);
      sc.parent_id = id;
      sc.title = "场景" + std::to_string(s);
      sc.track = e.track;
      sc.start = e.start + 60 + s * 120;
      sc.end = sc.start + 90;
      sc.start_clock = sc.end_clock = true;
      sc.beats = {{"b1", "起"}, {"b2", "落"}};
      d.facts.push_back(sc);
      part.occurrences.push_back({"o" + sc.id, sc.id, std::nullopt, from, 1, "", {}});
    }
  }
  return d;
}

bench::OpenedBench& weave_book(int events) {
  return bench::own_opened_bench({10, 0}, "weave-" + std::to_string(events));
}

const std::string& weave_text(int events) {
  static std::map<int, std::string> texts;
  auto& t = texts[events];
  if (t.empty()) t = weave::weave_document_text(long_weave(events));
  return t;
}

std::int64_t stored_revision(db::Connection& conn) {
  auto rev = db::query_value<std::int64_t>(conn, "SELECT revision FROM story_weave WHERE id=1");
  if (!rev) std::abort();
  return rev->value_or(0);
}

// The floor: the strict parse of the text and an UPDATE writing it back.
void BM_WeaveParseAndUpdate(benchmark::State& st) {
  const int events = static_cast<int>(st.range(0));
  auto& b = weave_book(events);
  const auto& text = weave_text(events);
  if (stored_revision(b.conn()) == 0)
    b.call("story_weave_save",
           {{"expectedRevision", 0}, {"document", nlohmann::json::parse(text)}});
  for (auto _ : st) {
    auto doc = weave::parse_weave_document(text);
    if (!doc) std::abort();
    if (!b.conn().exec("BEGIN IMMEDIATE")) std::abort();
    if (!db::execute(b.conn(), "UPDATE story_weave SET document=?1 WHERE id=1", text)) std::abort();
    if (!b.conn().exec("COMMIT")) std::abort();
    benchmark::DoNotOptimize(doc->facts.size());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_WeaveParseAndUpdate)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The command as the host runs it: the argument text parsed, then the save.
void BM_StoryWeaveSave(benchmark::State& st) {
  const int events = static_cast<int>(st.range(0));
  auto& b = weave_book(events);
  const std::string args_head = R"({"document":)" + weave_text(events) + R"(,"expectedRevision":)";
  std::int64_t rev = stored_revision(b.conn());
  const auto save = [&] {
    auto args = nlohmann::json::parse(args_head + std::to_string(rev) + "}");
    auto a = b.call("story_weave_save", std::move(args));
    if (a["status"] != "saved") std::abort();
    rev = a["revision"].get<std::int64_t>();
  };
  // Untimed: the author's session has saved this weave before, as every
  // save after the first one of an opening finds it.
  save();
  for (auto _ : st) save();
  st.counters["target_ratio"] = 3;
}
BENCHMARK(BM_StoryWeaveSave)->Arg(2000)->Arg(4000)->MinTime(2)->Unit(benchmark::kMillisecond);

// The same save with the arguments read as the shells read a page's message.
void BM_StoryWeaveSaveBridge(benchmark::State& st) {
  const int events = static_cast<int>(st.range(0));
  auto& b = weave_book(events);
  const std::string args_head = R"({"document":)" + weave_text(events) + R"(,"expectedRevision":)";
  std::int64_t rev = stored_revision(b.conn());
  const auto save = [&] {
    auto args = platform::parse_bridge_json(args_head + std::to_string(rev) + "}");
    auto a = b.call("story_weave_save", std::move(args));
    if (a["status"] != "saved") std::abort();
    rev = a["revision"].get<std::int64_t>();
  };
  save();
  for (auto _ : st) save();
}
BENCHMARK(BM_StoryWeaveSaveBridge)->Arg(2000)->MinTime(2)->Unit(benchmark::kMillisecond);

void BM_WeaveParse(benchmark::State& st) {
  const auto& text = weave_text(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    auto doc = weave::parse_weave_document(text);
    if (!doc) std::abort();
    benchmark::DoNotOptimize(doc->facts.size());
  }
}
BENCHMARK(BM_WeaveParse)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_StoryWeaveRead(benchmark::State& st) {
  const int events = static_cast<int>(st.range(0));
  auto& b = weave_book(events);
  if (stored_revision(b.conn()) == 0)
    b.call("story_weave_save",
           {{"expectedRevision", 0}, {"document", nlohmann::json::parse(weave_text(events))}});
  for (auto _ : st) {
    auto a = b.answer("story_weave_read", nlohmann::json::object());
    benchmark::DoNotOptimize(a);
  }
  st.counters["target_ratio"] = 3;
}
BENCHMARK(BM_StoryWeaveRead)->Arg(2000)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kCeilings[] = {
    bench::add_ceiling("BM_StoryWeaveSave/2000/min_time:2.000", "BM_WeaveParseAndUpdate/2000", 0),
    bench::add_ceiling("BM_StoryWeaveSaveBridge/2000/min_time:2.000", "BM_WeaveParseAndUpdate/2000",
                       3),
    bench::add_ceiling("BM_StoryWeaveSave/4000/min_time:2.000",
                       "BM_StoryWeaveSave/2000/min_time:2.000", 0),
    bench::add_ceiling("BM_StoryWeaveRead/2000", "BM_WeaveParse/2000", 0),
};

}  // namespace
