// The start of an organise run through the whole application on a real book:
// its refusals in their order, what it does with the permit, and the run it
// registers and announces. A run's end is awaited through the registry, so
// the tests hold whatever the run task does.
#include "commands/ai_run/ai_start_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ai_run/registry.h"
#include "foreshadow_scan/estimate.h"
#include "llm/permits.h"
#include "llm/scripted_provider.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "support/ai_book_commands.h"

namespace quillstead::commands::ai_start_command_test {
namespace {

constexpr const char* kKeyTarget = "com.quillstead.desktop/DeepSeek";
const std::string kBookChanged = "当前打开的作品或稿件已经切换，这次操作已取消";
const std::string kPermitRefused = "请重新打开 AI 整理并验证 API Key";
const std::string kBookBusy = "请等当前的 AI 整理结束，再开始新的整理";

class AiStartCommand : public testing::AiBookCommandsTest {
 protected:
  void SetUp() override {
    AiBookCommandsTest::SetUp();
    // One chapter never placed in an arc: the arcs run has one small task.
    side("DELETE FROM chapters");
    side(
        "INSERT INTO chapters (id, title, sort, content, draft_id) VALUES "
        "(11, '山门', 1, '林默走进山门。', 1)");
    ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", ai::run::kProgressEvent}}).ok);
  }
  // A permit as a passed key check leaves it, for the given opening of the
  // book (the open one by default).
  std::uint64_t permit(work::BookToken book = nullptr) { return permit_for(model, book); }
  testing::Answer start(std::uint64_t id, nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json args = {{"mode", "arcs"}, {"permit", id}};
    args.update(extra);
    return call("ai_start", args);
  }
  ai::run::AiRunRegistry registry() {
    std::lock_guard lock(state().running_job.mutex);
    return state().running_job.value;
  }
  // The last run once run `id` has ended.
  std::optional<ai::run::LastRunSummary> ended(std::uint64_t id) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      auto now = registry();
      if (!now.current && now.last && now.last->run_id == id) return now.last;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }
  // A run of `path` registered directly, with no task behind it.
  ai::run::RegisteredRun hold_run(const std::string& path) {
    ai::run::RunWork work;
    work.arc_tasks = 1;
    auto begun = ai::run::begin_ai_run(state().running_job, path, work);
    EXPECT_TRUE(begun && *begun);
    return begun && *begun ? **begun : ai::run::RegisteredRun{};
  }
  void end_held_run() { ai::run::finish_ai_run(state().running_job, {}); }
  std::size_t progress_events() {
    std::size_t n = 0;
    for (const auto& e : app.events())
      if (e.event == ai::run::kProgressEvent) ++n;
    return n;
  }

  std::shared_ptr<testing::ScriptedProvider> model = std::make_shared<testing::ScriptedProvider>();
};

TEST_F(AiStartCommand, RefusalsBeforeThePermitLeaveItWaiting) {
  struct Case {
    nlohmann::json args;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {{{"bookPath", (books / "别的.dirad").string()}}, kBookChanged},
      {{{"activeDraftId", 7}}, kBookChanged},
      {{{"chapterIds", nlohmann::json::array()}}, "请至少选择一章"},
      {{{"chapterIds", {11, 404}}}, "选中的章节已不存在，请重新选择"},
      {{{"relationTicket", "t-1"}}, "这次角色关系整理的估算已失效，需要重新估算并确认。"},
      {{{"relationTicket", "t-1"}, {"localOnly", true}},
       "这次角色关系整理的估算已失效，需要重新估算并确认。"},
      {{{"foreshadowFingerprint", "f-1"}}, "扫描范围或正文已变化，需要重新估算并确认是否发送"},
      {{{"mode", "new"}, {"modules", nlohmann::json::array()}}, "请至少选择一个整理项目"},
      // The arcs task sends an excerpt: not what a local-only estimate promised.
      {{{"localOnly", true}}, "正文已更新，需要重新估算并确认是否发送"},
  };
  const std::uint64_t id = permit();
  const std::string before = bytes();
  for (const Case& c : cases) {
    auto a = start(id, c.args);
    EXPECT_FALSE(a.ok) << c.args.dump();
    EXPECT_EQ(a.value, c.answer) << c.args.dump();
    EXPECT_TRUE(permit_waits(id)) << c.args.dump();
  }
  for (const nlohmann::json& bad :
       {nlohmann::json{{"modules", {"arcs", "plot"}}}, nlohmann::json{{"permit", "1"}},
        nlohmann::json{{"localOnly", "yes"}}}) {
    auto a = start(id, bad);
    ASSERT_FALSE(a.ok) << bad.dump();
    EXPECT_NE(a.value.get<std::string>().find("ai_start"), std::string::npos) << a.value;
    EXPECT_TRUE(permit_waits(id)) << bad.dump();
  }
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(registry().run_counter, 0u);
  EXPECT_EQ(progress_events(), 0u);
  // The permit that waited through every refusal still starts the run.
  auto a = start(id);
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_FALSE(permit_waits(id));
  EXPECT_TRUE(ended(1));
}

TEST_F(AiStartCommand, AiSwitchedOffNoBookAndTheScriptDraft) {
  const std::uint64_t id = permit();
  auto made = call("draft_create", {{"title", "第一稿"}, {"blank", true}, {"copyDirad", false}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  ASSERT_TRUE(call("draft_set_current", {{"draftId", made.value}}).ok);
  auto script = call("ai_start", {{"permit", id}}, made.value.get<std::int64_t>());
  EXPECT_EQ(script.value, "剧本稿的 AI 整理将在后续版本开放");
  EXPECT_FALSE(script.ok);

  ASSERT_TRUE(app.call("main", "update_prefs", {{"patch", {{"aiEnabled", false}}}}).ok);
  auto off = call("ai_start", {{"permit", id}}, made.value.get<std::int64_t>());
  EXPECT_FALSE(off.ok);
  EXPECT_EQ(off.value, "AI 整理设定已在设置里关掉了，打开后才能用");

  ASSERT_TRUE(app.call("main", "update_prefs", {{"patch", {{"aiEnabled", true}}}}).ok);
  ASSERT_TRUE(app.call("main", "close_book", nlohmann::json::object()).ok);
  auto none = start(id);
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.value, "还没有打开任何书");
  EXPECT_EQ(registry().run_counter, 0u);
}

TEST_F(AiStartCommand, PermitsThatDoNotHold) {
  const std::uint64_t id = permit();
  EXPECT_EQ(call("ai_start", {{"mode", "arcs"}}).value, kPermitRefused);
  EXPECT_EQ(call("ai_start", {{"mode", "arcs"}, {"permit", nullptr}}).value, kPermitRefused);
  auto unknown = start(id + 1);
  EXPECT_EQ(unknown.value, kPermitRefused);
  EXPECT_TRUE(permit_waits(id));

  // The key changes after the check: refused, and the permit is spent even
  // once the key is back.
  ASSERT_TRUE(app.shell().credentials().write(kKeyTarget, "sk-other"));
  EXPECT_EQ(start(id).value, kPermitRefused);
  EXPECT_FALSE(permit_waits(id));
  ASSERT_TRUE(app.shell().credentials().write(kKeyTarget, "sk-stored"));
  EXPECT_EQ(start(id).value, kPermitRefused);
  EXPECT_EQ(registry().run_counter, 0u);
}

TEST_F(AiStartCommand, APermitOfAnEarlierOpeningOfTheSameFileIsRefused) {
  const work::BookToken earlier = token();
  const std::uint64_t before_close = permit();
  ASSERT_TRUE(app.call("main", "close_book", nlohmann::json::object()).ok);
  ASSERT_TRUE(app.call("main", "open_book", {{"path", book.string()}}).ok);
  ASSERT_NE(token(), earlier);
  // Issued for the earlier opening after the book came back: the tokens
  // differ though the file is the same.
  const std::uint64_t late = permit(earlier);
  for (std::uint64_t id : {before_close, late}) {
    auto a = start(id);
    EXPECT_FALSE(a.ok) << id;
    EXPECT_EQ(a.value, kPermitRefused) << id;
  }
  EXPECT_EQ(registry().run_counter, 0u);
  auto fresh = start(permit());
  EXPECT_TRUE(fresh.ok) << fresh.value.dump();
  EXPECT_TRUE(ended(1));
}

TEST_F(AiStartCommand, WhileARunOfTheBookWorks) {
  hold_run(book.string());
  const std::uint64_t id = permit();
  // Narrower or whole, a start would be lost in the run: refused, the permit
  // kept for when it ends.
  for (const nlohmann::json& args :
       {nlohmann::json{{"chapterIds", {11}}}, nlohmann::json{{"modules", {"arcs"}}},
        nlohmann::json::object()}) {
    auto a = start(id, args);
    EXPECT_FALSE(a.ok) << args.dump();
    EXPECT_EQ(a.value, kBookBusy) << args.dump();
    EXPECT_TRUE(permit_waits(id));
  }
  auto now = registry();
  ASSERT_TRUE(now.current);
  EXPECT_EQ(now.current->run_id, 1u);
  EXPECT_EQ(now.run_counter, 1u);
  EXPECT_EQ(progress_events(), 0u);
  end_held_run();
  auto after = start(id);
  ASSERT_TRUE(after.ok) << after.value.dump();
  EXPECT_TRUE(ended(2));
}

TEST_F(AiStartCommand, WhileAnotherBooksOrACancelledRunEnds) {
  const std::string ending = "上一次整理还在收尾，请过几秒再试";
  hold_run((books / "别的.dirad").string());
  const std::uint64_t first = permit();
  auto other = start(first);
  EXPECT_EQ(other.value, ending);
  EXPECT_FALSE(permit_waits(first));  // the registry refuses after the permit step
  end_held_run();

  hold_run(book.string()).cancel.raise();
  const std::uint64_t second = permit();
  auto cancelled = start(second, {{"chapterIds", {11}}});
  // The busy check comes first for a chosen chapter, the registry's text for
  // the whole book.
  EXPECT_EQ(cancelled.value, kBookBusy);
  EXPECT_EQ(start(second).value, ending);
  EXPECT_EQ(registry().run_counter, 2u);
  end_held_run();
}

TEST_F(AiStartCommand, AStartRegistersAnnouncesAndHandsTheRunOn) {
  auto a = start(permit());
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_TRUE(a.value.is_null());
  auto last = ended(1);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->book_path, book.string());
  ASSERT_TRUE(app.wait_event("main", std::string(ai::run::kProgressEvent)));
  EXPECT_TRUE(last->skip_change_refresh);  // an arcs run prepares no settings
  auto events = app.events();
  auto first =
      std::ranges::find(events, std::string(ai::run::kProgressEvent), &testing::SeenEvent::event);
  ASSERT_NE(first, events.end());
  EXPECT_EQ(first->payload, nlohmann::json({{"bookPath", book.string()}}));
}

TEST_F(AiStartCommand, ModeDecoding) {
  // Only the exact "arcs" is the arcs run; the run of every module prepares
  // the settings, so its review takes the changes afresh.
  struct Case {
    nlohmann::json mode;
    bool arcs;
  };
  const std::vector<Case> cases = {{"arcs", true}, {"Arcs", false}, {"", false}, {nullptr, false}};
  std::uint64_t run = 0;
  for (const Case& c : cases) {
    auto a = call("ai_start", {{"permit", permit()}, {"mode", c.mode}});
    ASSERT_TRUE(a.ok) << c.mode.dump() << " " << a.value.dump();
    auto last = ended(++run);
    ASSERT_TRUE(last) << c.mode.dump();
    EXPECT_EQ(last->skip_change_refresh, c.arcs) << c.mode.dump();
  }
}

class AiStartWithScan : public AiStartCommand {
 protected:
  // The foreshadow part of an estimate of the arcs run over the whole book.
  std::string scan_token(nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json args = {{"mode", "arcs"}, {"foreshadow", true}};
    args.update(extra);
    auto a = call("ai_estimate", args);
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok ? a.value["foreshadow"]["fingerprint"].get<std::string>() : "";
  }
  work::OpenBook& open() { return *state().book_slot.value; }
  std::shared_ptr<work::ScanJob> scan_job() {
    std::lock_guard lock(state().book_slot.mutex);
    return open().scan.job;
  }
  std::shared_ptr<work::ScanJob> hold_scan(std::optional<std::uint64_t> run_id) {
    std::lock_guard lock(state().book_slot.mutex);
    return ai::foreshadow::begin_scan_job(open().scan, run_id);
  }
  void set_closing(bool closing) {
    std::lock_guard lock(state().book_slot.mutex);
    open().session.closing = closing;
  }
};

TEST_F(AiStartWithScan, RefusedUnlessTheEstimateStillHoldsAndNoScanRuns) {
  const std::string kStale = "扫描范围或正文已变化，需要重新估算并确认是否发送";
  const std::string token = scan_token();
  const std::string own =
      call("foreshadow_estimate", {{"chapterIds", {11}}}).value["fingerprint"].get<std::string>();
  const std::uint64_t id = permit();
  struct Case {
    nlohmann::json args;
    std::string answer;
  };
  // The estimate was for the arcs run of the whole book, all modules.
  const std::vector<Case> cases = {
      {{{"foreshadowFingerprint", ""}}, kStale},
      {{{"foreshadowFingerprint", own}}, kStale},  // the scan's own estimate
      {{{"foreshadowFingerprint", token}, {"chapterIds", {11}}}, kStale},
      {{{"foreshadowFingerprint", token}, {"modules", {"arcs"}}}, kStale},
      {{{"foreshadowFingerprint", token}, {"mode", "new"}}, kStale},
      {{{"foreshadowFingerprint", token}, {"chapterIds", {11, 404}}}, kStale},
      // The scan sends its chapters: the run plan's own text.
      {{{"foreshadowFingerprint", token}, {"localOnly", true}},
       "正文已更新，需要重新估算并确认是否发送"},
  };
  for (const Case& c : cases) {
    auto a = start(id, c.args);
    EXPECT_FALSE(a.ok) << c.args.dump();
    EXPECT_EQ(a.value, c.answer) << c.args.dump();
    EXPECT_TRUE(permit_waits(id)) << c.args.dump();
  }
  const nlohmann::json with = {{"foreshadowFingerprint", token}};
  side("UPDATE chapters SET content = '林默走出山门。' WHERE id = 11");
  EXPECT_EQ(start(id, with).value, kStale);
  side("UPDATE chapters SET content = '林默走进山门。' WHERE id = 11");

  auto held = hold_scan(std::nullopt);
  EXPECT_EQ(start(id, with).value, "这本书正在扫描伏笔，请等这次扫描结束");
  {
    std::lock_guard lock(state().book_slot.mutex);
    open().scan.job.reset();
  }
  held->mark_ended();
  set_closing(true);
  EXPECT_EQ(start(id, with).value, kBookChanged);
  set_closing(false);
  EXPECT_TRUE(permit_waits(id));
  EXPECT_EQ(registry().run_counter, 0u);

  // A run of the book working: refused before the permit, as any narrowed start.
  hold_run(book.string());
  EXPECT_EQ(start(id, with).value, kBookBusy);
  EXPECT_TRUE(permit_waits(id));
  end_held_run();
  EXPECT_FALSE(scan_job());
}

// Holds every model call until opened, so a test can see the jobs a start
// began before they end.
struct CallGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  void wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return open; });
  }
  void set(bool now) {
    {
      std::lock_guard lock(mutex);
      open = now;
    }
    changed.notify_all();
  }
};

TEST_F(AiStartWithScan, TheScanStartsWithTheRunOnOnePermit) {
  auto gate = std::make_shared<CallGate>();
  model->on_call = [gate] { gate->wait(); };
  const std::string token = scan_token();
  const std::uint64_t id = permit();
  auto a = start(id, {{"foreshadowFingerprint", token}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_TRUE(a.value.is_null());
  EXPECT_FALSE(permit_waits(id));
  const auto job = scan_job();
  gate->set(true);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->run_id(), std::optional<std::uint64_t>(1));  // tagged with the run it came with
  EXPECT_TRUE(ended(1));
  ASSERT_TRUE(job->wait_ended(std::chrono::seconds(20)));
  // Both asked the permit's provider; the scan's first reading request
  // carries the chapter's text as it was priced.
  const auto requests = model->requests();
  EXPECT_GE(requests.size(), 2u);
  EXPECT_TRUE(std::ranges::any_of(requests, [](const auto& r) {
    return r.max_tokens == 4200u && r.user.find("林默走进山门。") != std::string::npos;
  }));

  // The estimate serves another start while it holds.
  gate->set(false);
  auto again = start(permit(), {{"foreshadowFingerprint", token}});
  EXPECT_TRUE(again.ok) << again.value.dump();
  const auto second = scan_job();
  gate->set(true);
  ASSERT_TRUE(second);
  EXPECT_NE(second, job);
  EXPECT_EQ(second->run_id(), std::optional<std::uint64_t>(2));
  EXPECT_TRUE(ended(2));
  EXPECT_TRUE(second->wait_ended(std::chrono::seconds(20)));
}

TEST_F(AiStartWithScan, NothingToReadOrScan) {
  // Without text the scan has nothing to read; the plan for only the reader
  // moods of an empty chapter has nothing either.
  side("UPDATE chapters SET content = ' \n　' WHERE id = 11");
  const nlohmann::json moods = {{"mode", "new"}, {"modules", {"moods"}}};
  const std::string token = scan_token(moods);
  nlohmann::json args = moods;
  args["foreshadowFingerprint"] = token;
  const std::uint64_t id = permit();
  auto a = start(id, args);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "所选项目没有需要整理的正文或资料");
  EXPECT_TRUE(permit_waits(id));
}

TEST_F(AiStartWithScan, AiCancelStopsOnlyTheScanOfItsRun) {
  auto cancel = [&] { ASSERT_TRUE(call("ai_cancel").ok); };
  hold_run(book.string());  // run 1
  auto own = hold_scan(1);
  cancel();
  EXPECT_TRUE(own->cancelled());
  EXPECT_FALSE(scan_job());
  auto alone = hold_scan(std::nullopt);
  cancel();
  EXPECT_FALSE(alone->cancelled());
  EXPECT_EQ(scan_job(), alone);

  // Once the run ended the scan it started is still its own.
  ai::run::LastRunSummary summary;
  summary.run_id = 1;
  ai::run::finish_ai_run(state().running_job, summary);
  auto late = hold_scan(1);
  cancel();
  EXPECT_TRUE(late->cancelled());
  auto other = hold_scan(2);
  cancel();
  EXPECT_FALSE(other->cancelled());
  EXPECT_EQ(scan_job(), other);
}

TEST(RunWorkOf, CountsWhatTheRegistryNeeds) {
  ai::run::PreparedRun plan;
  plan.extraction_tasks.resize(4);
  ai::run::ExtractionPiece piece;
  piece.chapter_id = 3;
  plan.batches = {{piece}, {piece, piece}, {piece}};
  plan.check_ids = {3, 3};
  plan.arc_tasks.resize(1);
  plan.settings_ran = true;
  auto work = run_work_of(plan);
  EXPECT_EQ(work.extraction_tasks, 4u);
  EXPECT_EQ(work.extract_steps, 6u);  // 3 batches of one chapter + 4 tasks − 1
  EXPECT_EQ(work.changes_to_check, 2u);
  EXPECT_EQ(work.arc_tasks, 1u);
  EXPECT_FALSE(work.chosen_chapters);
  EXPECT_TRUE(work.settings_prepared);
  plan.selection.emplace();
  EXPECT_TRUE(run_work_of(plan).chosen_chapters);
  EXPECT_EQ(ai::run::first_phase(work), (ai::run::PhaseStart{"extract", 6}));
}

// A run that carries a relation scan: the scan starts on the run's permit,
// is linked to the run, and the run's cancel stops it.
TEST_F(AiStartWithScan, ARelationScanGoesWithTheRunAndStopsWithIt) {
  const std::string kStale = "这次角色关系整理的估算已失效，需要重新估算并确认。";
  auto gate = std::make_shared<CallGate>();
  model->on_call = [gate] { gate->wait(); };
  auto priced = call("relations_scan_estimate");
  ASSERT_TRUE(priced.ok) << priced.value.dump();
  const std::string ticket = priced.value["ticket"];
  const std::uint64_t id = permit();
  // Estimated for the whole book, so a run over one chosen chapter does not take it.
  EXPECT_EQ(start(id, {{"relationTicket", ticket}, {"chapterIds", {11}}}).value, kStale);
  EXPECT_TRUE(permit_waits(id));
  // A fresh ticket still sends to the service: not what a local-only run promised.
  EXPECT_EQ(start(id, {{"relationTicket", ticket}, {"localOnly", true}}).value,
            "人物关系需要重新估算并确认是否发送");
  EXPECT_TRUE(permit_waits(id));

  auto a = start(id, {{"relationTicket", ticket}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_FALSE(permit_waits(id));
  {
    std::lock_guard lock(state().book_slot.mutex);
    EXPECT_EQ(open().relation_scan.linked_run, std::optional<std::uint64_t>(1));
    EXPECT_TRUE(open().relation_scan.running);
  }
  EXPECT_EQ(call("relations_scan_status").value["state"], "running");
  ASSERT_TRUE(call("ai_cancel").ok);
  const auto stopped = call("relations_scan_status").value;
  EXPECT_EQ(stopped["state"], "cancelled");
  EXPECT_EQ(stopped["batchId"], ticket);
  gate->set(true);
  EXPECT_TRUE(ended(1));
  std::lock_guard lock(state().book_slot.mutex);
  EXPECT_FALSE(open().relation_scan.running || open().relation_scan.linked_run);
}

// Both scans ride on one run: one permit starts the run, the foreshadow scan
// and the relation scan, each tagged with the run, and the run's cancel
// stops both.
TEST_F(AiStartWithScan, BothScansStartWithTheRunOnOnePermit) {
  auto gate = std::make_shared<CallGate>();
  model->on_call = [gate] { gate->wait(); };
  const std::string token = scan_token();
  auto priced = call("relations_scan_estimate");
  ASSERT_TRUE(priced.ok) << priced.value.dump();
  const std::string ticket = priced.value["ticket"];
  const std::uint64_t id = permit();
  auto a = start(id, {{"foreshadowFingerprint", token}, {"relationTicket", ticket}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_TRUE(a.value.is_null());
  EXPECT_FALSE(permit_waits(id));
  const auto job = scan_job();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->run_id(), std::optional<std::uint64_t>(1));
  {
    std::lock_guard lock(state().book_slot.mutex);
    EXPECT_EQ(open().relation_scan.linked_run, std::optional<std::uint64_t>(1));
    EXPECT_TRUE(open().relation_scan.running);
    EXPECT_TRUE(open().relation_scan.tickets.empty());  // consumed by the start
  }
  const auto running = call("relations_scan_status").value;
  EXPECT_EQ(running["state"], "running");
  EXPECT_EQ(running["batchId"], ticket);

  ASSERT_TRUE(call("ai_cancel").ok);
  EXPECT_TRUE(job->cancelled());
  EXPECT_EQ(call("relations_scan_status").value["state"], "cancelled");
  gate->set(true);
  EXPECT_TRUE(ended(1));
  ASSERT_TRUE(job->wait_ended(std::chrono::seconds(20)));
  {
    std::lock_guard lock(state().book_slot.mutex);
    EXPECT_FALSE(open().relation_scan.running || open().relation_scan.linked_run);
  }
  // The ticket went with the run: a second start with it is stale.
  EXPECT_EQ(start(permit(), {{"relationTicket", ticket}}).value,
            "这次角色关系整理的估算已失效，需要重新估算并确认。");
}

}  // namespace
}  // namespace quillstead::commands::ai_start_command_test
