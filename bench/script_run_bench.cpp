// The screenplay conversion end to end, and the episode guard it puts on
// every save.
//
// ScriptRun: 10, then 20 episodes of three scenes each, started through the
// bridge and run against the fake model server, which answers at once. The
// run's own time is the wall time from the start to the settled slot less
// the server's (the same number of bare chat round trips); its floor writes
// the same lines with the episode writer directly, in the same run. Shown
// against 3 times the floor, and 2.2 times when the episodes double. The
// planned episodes send one request at a time; the scene phase's bound of 3
// is shown by its own tests.
//
// SaveWhileRunning: one save of a chapter while a run holds 50 episodes of
// the book, against the same save with no run. Shown against 1.2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/ceilings.h"
#include "convert/run_state.h"
#include "convert/write_back.h"
#include "db/sqlite.h"
#include "llm/providers.h"
#include "script/script_line.h"
#include "servers/fake_model_server.h"
#include "session/app_state.h"
#include "support/running_app.h"

namespace {

using namespace quillstead;
namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "script run bench: %s\n", why.c_str());
  std::abort();
}

const int kRegistered = [] {
  constexpr std::string_view kTen = "ScriptRun/10/iterations:3/manual_time";
  constexpr std::string_view kTwenty = "ScriptRun/20/iterations:3/manual_time";
  bench::add_ceiling(std::string(kTen), std::string(kTen) + std::string(bench::kFloorSuffix), 0);
  bench::add_ceiling(std::string(kTwenty), std::string(kTwenty) + std::string(bench::kFloorSuffix),
                     0);
  bench::add_ceiling(std::string(kTwenty), std::string(kTen), 0);
  bench::add_ceiling("SaveWhileRunning/1/real_time", "SaveWhileRunning/0/real_time", 0);
  return 0;
}();

json scene_reply(int para) {
  json blocks = json::array();
  for (int i = 0; i < 6; ++i)
    blocks.push_back({{"type", "action"},
                      {"text", "林照踏上石阶，山风吹动衣角，远处钟声悠长，云雾漫过古松与石碑。"},
                      {"sourcePara", para}});
  return {{"heading", {{"intExt", "外"}, {"location", "山门"}, {"timeOfDay", "晨"}}},
          {"cast", {"林照"}},
          {"blocks", blocks}};
}

json episode_reply() { return {{"scenes", {scene_reply(0), scene_reply(1), scene_reply(2)}}}; }

struct Fixture {
  std::unique_ptr<testing::FakeModelServer> server;
  std::unique_ptr<testing::RunningApp> app;
  fs::path book;
  std::vector<std::int64_t> chapters;
  int drafts = 0;
  std::int64_t current = 1;  // the draft the book is open on

  testing::Answer call(const std::string& cmd, json extra, std::int64_t draft) {
    json args = {{"bookPath", book.string()}, {"activeDraftId", draft}};
    args.update(extra);
    return app->call("main", cmd, args);
  }
  session::AppState& state() { return app->shell().state<session::AppState>(); }
  void must(bool ok, const std::string& what) {
    if (!ok) give_up(what);
  }
  void script(const json& content) {
    must(server->script({{"route", "chat"}, {"chat", {{"content", content.dump()}}}}).has_value(),
         "script");
  }
  std::uint64_t permit() {
    auto key =
        app->call("main", "ai_save_key",
                  {{"provider", "deepseek"}, {"key", "sk-live-7f3a9c"}, {"issuePermit", true}});
    must(key.ok, "key: " + key.value.dump());
    return key.value["permit"].get<std::uint64_t>();
  }
};

std::map<int, std::unique_ptr<Fixture>>& fixtures() {
  static std::map<int, std::unique_ptr<Fixture>> made;
  return made;
}

// The apps close their books before the program's statics go: an app closed
// by the static teardown would read preferences through statics already gone.
// Registered after every run, so that it comes before whatever the run first
// made; closing twice finds nothing the second time.
void close_fixtures_at_exit() {
  std::atexit([] { fixtures().clear(); });
}

Fixture& fixture(int episodes) {
  auto& made = fixtures();
  if (auto it = made.find(episodes); it != made.end()) return *it->second;
  auto f = std::make_unique<Fixture>();
  auto started = testing::FakeModelServer::start();
  if (!started) give_up(started.error());
  f->server = std::move(*started);
  f->app = std::make_unique<testing::RunningApp>();
  const auto ca = f->app->root() / "ca.pem";
  f->must(f->server->save_ca(ca).has_value(), "ca");
  ai::llm::replace_service_addresses(ai::llm::ServiceAddress{f->server->base_url(), ca.string()});
  f->book = f->app->root() / "书.dirad";
  f->must(f->app->call("main", "create_book", {{"path", f->book.string()}, {"title", "书"}}).ok,
          "create");
  auto opened = f->call("open_book", {{"path", f->book.string()}}, 1);
  f->must(opened.ok, "open: " + opened.value.dump());
  {
    auto c = db::Connection::open(f->book, db::Connection::Mode::ReadWrite);
    f->must(c.has_value(), "side");
    f->must(c->exec("DELETE FROM chapters WHERE draft_id = 1").has_value(), "delete");
    for (int i = 0; i < episodes; ++i)
      f->must(db::execute(*c,
                          "INSERT INTO chapters (volume_id, title, sort, content, word_count, "
                          "draft_id) VALUES ((SELECT id FROM volumes WHERE draft_id = 1 LIMIT "
                          "1), ?1, ?2, '林照上山。\n陆衡收徒。\n山门闭。', 13, 1)",
                          "第" + std::to_string(i + 1) + "章", std::int64_t{i + 1})
                  .has_value(),
              "chapter");
    f->must(db::for_each_row(*c, "SELECT id FROM chapters WHERE draft_id = 1 ORDER BY sort",
                             [&](const db::Statement& row) { f->chapters.push_back(row.int64(0)); })
                .has_value(),
            "ids");
  }
  return *made.emplace(episodes, std::move(f)).first->second;
}

// A fresh screenplay draft made current, with its confirmed architecture.
std::pair<std::int64_t, json> prepared_draft(Fixture& f) {
  auto made =
      f.call("draft_create",
             {{"title", "剧" + std::to_string(++f.drafts)}, {"blank", true}, {"copyDirad", false}},
             f.current);
  f.must(made.ok, "draft: " + made.value.dump());
  const auto draft = made.value.get<std::int64_t>();
  f.must(f.call("draft_set_current", {{"draftId", draft}}, f.current).ok, "current");
  f.current = draft;
  json input = {{"draftId", draft},         {"throughChapterId", f.chapters.back()},
                {"grouping", "perChapter"}, {"syncLore", false},
                {"fidelity", "balanced"},   {"reviewOutline", false}};
  json episodes = json::array();
  for (auto id : f.chapters) {
    json scenes = json::array();
    for (int p = 0; p < 3; ++p)
      scenes.push_back({{"startPara", p},
                        {"endPara", p},
                        {"intExt", "外"},
                        {"location", "山门"},
                        {"timeOfDay", "晨"},
                        {"summary", "入门"}});
    episodes.push_back({{"from", {{"chapter", id}, {"para", 0}}},
                        {"to", {{"chapter", id}, {"para", 2}}},
                        {"event", "拜师"},
                        {"hook", "失踪"},
                        {"hookKind", "悬念"},
                        {"scenes", scenes}});
  }
  f.script({{"logline", "少年拜师"}, {"skeleton", "处境→能力"}, {"episodes", episodes}});
  auto estimate = [&](const json& in) {
    auto a = f.call("script_estimate",
                    {{"target", {{"kind", "conversion"}, {"input", in}}}, {"previewOnly", false}},
                    draft);
    f.must(a.ok, "estimate: " + a.value.dump());
    return a.value["ticket"].get<std::uint64_t>();
  };
  auto proposal =
      f.call("script_architect",
             {{"input", input}, {"ticket", estimate(input)}, {"permit", f.permit()}}, draft);
  f.must(proposal.ok, "architect: " + proposal.value.dump());
  input["proposal"] = proposal.value;
  return {draft, {{"kind", "conversion"}, {"input", input}, {"ticket", estimate(input)}}};
}

bool run_active(Fixture& f) {
  std::lock_guard lock(f.state().book_slot.mutex);
  return f.state().book_slot.value && convert::run_active(*f.state().book_slot.value);
}

// The time of `n` bare chat round trips against the server.
double server_seconds(Fixture& f, std::size_t n) {
  ai::llm::AiAccess access{"sk-live-7f3a9c", "deepseek-chat", ai::llm::Service::DeepSeek,
                           ai::llm::KeySource::Saved};
  auto client = ai::llm::build_provider(access);
  if (!client) give_up("provider");
  for (std::size_t i = 0; i < n; ++i) f.script(episode_reply());
  const auto t0 = Clock::now();
  for (std::size_t i = 0; i < n; ++i) {
    ai::llm::ChatRequest request;
    request.system = "s";
    request.user = "u";
    request.max_tokens = 6500;
    (void)(*client)->chat(request, {});
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The episodes' stored lines written again by the episode writer.
double floor_seconds(Fixture& f, std::int64_t draft) {
  fs::path file;
  {
    std::lock_guard lock(f.state().book_slot.mutex);
    file = f.state().book_slot.value->draft_file;
  }
  auto c = db::Connection::open(file, db::Connection::Mode::ReadWrite);
  if (!c) give_up("draft file");
  struct Episode {
    std::int64_t id;
    std::string text;
    std::vector<script::ScriptLine> lines;
  };
  std::vector<Episode> episodes;
  f.must(db::for_each_row(
             *c, "SELECT id, content, script_lines FROM live_chapters WHERE draft_id = ?1",
             [&](const db::Statement& row) {
               auto lines = script::parse_script_lines(row.text_view(2));
               Episode e{row.int64(0), row.text(1), {}};
               if (lines) e.lines = std::move(*lines);
               episodes.push_back(std::move(e));
             },
             draft)
             .has_value(),
         "episodes");
  const auto t0 = Clock::now();
  for (auto& e : episodes) {
    auto tx = db::Transaction::begin(*c);
    if (!tx) give_up("begin");
    // Blank first, so that the writer has something to change.
    f.must(db::execute(*c, "UPDATE chapters SET content = '' WHERE id = ?1", e.id).has_value(),
           "blank");
    f.must(convert::write_episode_chapter(*c, e.id, e.text, e.lines).has_value(), "write");
    f.must(tx->commit().has_value(), "commit");
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void ScriptRun(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Fixture& f = fixture(n);
  double floor_total = 0;
  double server_total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto [draft, start] = prepared_draft(f);
    for (int i = 0; i < n; ++i) f.script(episode_reply());
    const auto permit = f.permit();
    state.ResumeTiming();
    const auto t0 = Clock::now();
    auto a = f.call("script_start",
                    {{"target", {{"kind", "conversion"}, {"input", start["input"]}}},
                     {"ticket", start["ticket"]},
                     {"permit", permit}},
                    draft);
    if (!a.ok) give_up("start: " + a.value.dump());
    while (run_active(f)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    state.PauseTiming();
    const double server = server_seconds(f, static_cast<std::size_t>(n));
    server_total += server;
    floor_total += floor_seconds(f, draft);
    state.SetIterationTime(std::max(wall - server, 1e-9));
    state.ResumeTiming();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floor_total / iterations * 1e3;
  state.counters["server_ms"] = server_total / iterations * 1e3;
  close_fixtures_at_exit();
}
BENCHMARK(ScriptRun)->Arg(10)->Arg(20)->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);

void SaveWhileRunning(benchmark::State& state) {
  Fixture& f = fixture(10);
  const bool with_run = state.range(0) != 0;
  // The novel is current: the run holds 50 episodes of the same draft, none
  // of them the chapter saved.
  if (f.current != 1) {
    f.must(f.call("draft_set_current", {{"draftId", 1}}, f.current).ok, "back");
    f.current = 1;
  }
  const std::int64_t chapter = f.chapters.front();
  {
    std::lock_guard lock(f.state().book_slot.mutex);
    auto& slot = convert::script_run_slot(*f.state().book_slot.value);
    slot.run.reset();
    if (with_run) {
      convert::ActiveRun run;
      auto shared = std::make_shared<convert::RunShared>();
      shared->draft_id = 1;
      run.shared = shared;
      for (int i = 0; i < 50; ++i) run.episodes.push_back(1'000'000 + i);
      run.current_episode = run.episodes.back();
      slot.run = std::move(run);
    }
  }
  auto read = f.call("get_chapter", {{"chapterId", chapter}}, 1);
  f.must(read.ok, "read: " + read.value.dump());
  std::string hash = read.value["contentHash"].get<std::string>();
  int i = 0;
  for (auto _ : state) {
    auto saved = f.call("save_chapter",
                        {{"chapterId", chapter},
                         {"content", "林照上山。" + std::to_string(++i)},
                         {"expectedHash", hash}},
                        1);
    f.must(saved.ok, "save: " + saved.value.dump());
    hash = saved.value["contentHash"].get<std::string>();
  }
  {
    std::lock_guard lock(f.state().book_slot.mutex);
    convert::script_run_slot(*f.state().book_slot.value).run.reset();
  }
  close_fixtures_at_exit();
}
// Timed on the wall clock: a save mostly waits on the disk, and CPU time
// would keep it going for thousands of saves.
BENCHMARK(SaveWhileRunning)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
