// The shell's hot paths: the command name match, a trivial command's round
// trip through the guard, the runtime and the reply, reading a page's large
// message with its repeated-key check, and serving the largest embedded
// asset.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "app/command_table.h"
#include "assets/assets.h"
#include "bench/ceilings.h"
#include "lib/dispatch.h"
#include "platform/bridge_json.h"
#include "platform/headless/headless_shell.h"

using namespace quillstead;

namespace {

void BM_NameMatch(benchmark::State& state) {
  const lib::CommandTable& table = app::command_table();
  const char* names[] = {"orb_pending_close", "close_main_window", "orb_finish_quit",
                         "missing_command_name", "open_book"};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.find(names[i++ % 5]));
  }
}
BENCHMARK(BM_NameMatch);

lib::CommandResult echo(lib::CommandContext& ctx) { return ctx.args; }

class WaitReply : public platform::Reply {
 public:
  WaitReply(std::mutex& m, std::condition_variable& cv, bool& done) : m_(m), cv_(cv), done_(done) {}
  void resolve(platform::OrderedJson) override { finish(); }
  void reject(platform::OrderedJson) override { finish(); }

 private:
  void finish() {
    std::lock_guard lock(m_);
    done_ = true;
    cv_.notify_one();
  }
  std::mutex& m_;
  std::condition_variable& cv_;
  bool& done_;
};

// The call goes through the window guard onto a runtime task and back.
void BM_TrivialCommandRoundTrip(benchmark::State& state) {
  lib::CommandTable table;
  table.add("echo_command", &echo);
  std::mutex m;
  std::condition_variable cv;
  platform::headless::HeadlessShell shell({{"bench"}, "/"});
  for (auto _ : state) {
    bool done = false;
    platform::InvokeCall call{"main", "echo_command", nlohmann::json{{"n", 1}},
                              std::make_unique<WaitReply>(m, cv, done)};
    lib::command_window_guard(table, shell, call);
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
  }
}
BENCHMARK(BM_TrivialCommandRoundTrip)->UseRealTime();

// A save_chapter message as a page sends it: a chapter of n lines of text
// and one script line object per line, every key checked for repeats.
std::string save_message(std::size_t lines) {
  std::string content, script = "[";
  for (std::size_t i = 0; i < lines; ++i) {
    content += "张三推门进来，看见李四坐在窗下。\\n";
    if (i) script += ",";
    script +=
        R"({"id":)" + std::to_string(i) + R"(,"kind":"action","speaker":"张三","text":"推门"})";
  }
  return R"({"cmd":"save_chapter","key":"k","args":{"bookPath":"/b.dirad","activeDraftId":1,)"
         R"("chapterId":7,"content":")" +
         content + R"(","scriptLines":)" + script + "]}}";
}

void BM_ParseBridgeMessage(benchmark::State& state) {
  const auto text = save_message(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto msg = platform::parse_bridge_json(text);
    benchmark::DoNotOptimize(platform::cut_args_refusal("save_chapter", msg["args"]));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseBridgeMessage)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// The same text through nlohmann's DOM parser, which checks nothing.
void BM_DomParseOfTheMessage(benchmark::State& state) {
  const auto text = save_message(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(platform::Json::parse(text));
}
BENCHMARK(BM_DomParseOfTheMessage)->Arg(8000)->Unit(benchmark::kMillisecond);

// Four times the lines cost about four times as long, and little over the
// unchecked parse.
[[maybe_unused]] const int kParseCeilings[] = {
    bench::add_ceiling("BM_ParseBridgeMessage/8000", "BM_ParseBridgeMessage/2000", 6),
    bench::add_ceiling("BM_ParseBridgeMessage/8000", "BM_DomParseOfTheMessage/8000", 2),
};

void BM_LargestAssetLookupAndUnpack(benchmark::State& state) {
  const assets::detail::AssetRecord* largest = nullptr;
  for (auto& r : assets::all())
    if (!largest || r.size > largest->size) largest = &r;
  state.SetLabel(largest->path);
  for (auto _ : state) {
    auto a = assets::find(largest->path);
    auto bytes = assets::read(*a);
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largest->size));
}
BENCHMARK(BM_LargestAssetLookupAndUnpack)->Unit(benchmark::kMillisecond);

}  // namespace
