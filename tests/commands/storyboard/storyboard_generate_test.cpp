// The paid storyboard run on the whole application, through the metered
// client and the real DeepSeek client against the fake model server: what a
// run stores and reports, the refusals that leave the permit unspent, the
// re-ask, a cancel, and a result paid for before a cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "commands/storyboard/storyboard_run.h"
#include "db/sqlite.h"
#include "llm/chat_fixture.h"
#include "llm/permits.h"
#include "llm/providers.h"
#include "prefs/prefs.h"
#include "screenplay/storyboard/material.h"
#include "screenplay/storyboard/store.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "support/deadlines.h"
#include "support/running_app.h"
#include "support/storyboard_book.h"

namespace quillstead::commands {
namespace storyboard_generate_test {
namespace {

namespace fs = std::filesystem;
namespace sb = screenplay::storyboard;
using json::Json;

// The clothing text doubles as a marker: the episode test looks for it in a later request body to
// prove that the stored assets were passed on.
constexpr std::string_view kAssets =
    R"({"tone":"冷","arc":"由静到急","people":[{"name":"林照","clothing":"青布短衫"}],)"
    R"("locations":[{"name":"客栈","sceneIds":["s1"],"description":"木楼两层"}],"props":[]})";

// A clip that passes the review without a warning.
std::string clean_clip(std::string_view line, std::string_view cue, std::string_view hook) {
  // The two shots last 3 + 3 seconds and so add up to the clip's 6. Keep the sums equal when
  // editing, since the tests need a clip that passes the review.
  Json c = {
      {"shot", "中景"},
      {"seconds", 6},
      {"start", "门开"},
      {"picture", "烛火摇曳"},
      {"action", "林照进门"},
      {"camera", "缓推"},
      {"end", "停在桌前"},
      {"link", "接下一段"},
      {"sound", "雨声"},
      {"people", {"林照"}},
      {"blocks", {1, 2, 3}},
      {"lines", Json::array({{{"speaker", "林照"}, {"text", line}}})},
      {"shots",
       Json::array({{{"seconds", 3}, {"shot", "全景"}, {"camera", "缓推"}, {"picture", "门"}},
                    {{"seconds", 3}, {"shot", "中景"}, {"camera", "固定"}, {"picture", "桌"}}})}};
  // An empty cue or hook leaves its key out altogether instead of sending an empty value. The
  // warned-answer test relies on this to get a first-scene clip that draws a warning.
  if (!cue.empty()) c["captionCues"] = Json::array({{{"block", 3}, {"picture", cue}}});
  if (!hook.empty()) c["hook"] = hook;
  return Json{{"clips", Json::array({c})}}.dump();
}

Json with(Json j, const char* key, Json value) {
  j[key] = std::move(value);
  return j;
}

// Builds one scripted answer for the fake model server. The server hands the answers out in the
// order they are scripted.
Json chat(std::string_view content) {
  return {{"route", "chat"}, {"chat", {{"content", content}, {"finishReason", "stop"}}}};
}

// Joins the open storyboard book to a fake model server. A run needs a basis from quote() and a
// permit from permit(), and request() puts them together for generate(). The remaining helpers
// look at what a run left in the permit queue, the database and the event log.
class StoryboardGenerate : public testing::StoryboardApp {
 protected:
  testing::ChatFixture fx;

  void SetUp() override {
    StoryboardApp::SetUp();
    // The key has to be stored before permit() is called, because that helper expects to find
    // usable AI access.
    ASSERT_TRUE(app.shell().credentials().write("com.quillstead.desktop/DeepSeek", "sk-stored"));
    // The listener is registered before any run starts, so that progress() can later find the
    // events in app.events().
    ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "storyboard-progress"}}).ok);
  }
  session::AppState& state() { return app.shell().state<session::AppState>(); }
  // Issues a permit straight from a key check already marked valid, so no verification request
  // reaches the fake server and its request count belongs to the runs alone. Returns 0 when there
  // is no access or no permit is issued.
  std::uint64_t permit() {
    auto access = session::read_ai_access_now(app.shell()).access;
    EXPECT_TRUE(access);
    if (!access) return 0;
    auto real = std::make_shared<const ai::llm::DeepSeekProvider>(fx.parts());
    ai::llm::KeyCheck check{*access, std::move(real), ai::llm::kStatusValid};
    // The permit lock is taken first and the book lock inside it. The inner block lets the book
    // lock go as soon as the token is copied, before the permit is issued.
    std::lock_guard lock(state().ai_permits.mutex);
    work::BookToken token;
    {
      std::lock_guard book_lock(state().book_slot.mutex);
      token = state().book_slot.value->token;
    }
    return ai::llm::issue_permit(state().ai_permits.value, check, token,
                                 std::chrono::steady_clock::now())
        .value_or(0);
  }
  // An unspent permit is still in the queue. The lock is needed because the application shares
  // that queue.
  bool permit_waits(std::uint64_t id) {
    std::lock_guard lock(state().ai_permits.mutex);
    return std::ranges::any_of(state().ai_permits.value.queue,
                               [&](const auto& p) { return p.id == id; });
  }
  // Returns the quote's basis, which a run must present again. A failed quote is reported and
  // gives an empty string, so the helper does not go on to read a missing key.
  std::string quote(const Json& target) {
    Json a = base();
    a["episodeId"] = episode.chapter;
    a["target"] = target;
    auto q = app.call("main", "storyboard_quote", a);
    EXPECT_TRUE(q.ok) << q.value.dump();
    return q.ok ? q.value["basis"].get<std::string>() : std::string();
  }
  Json request(const Json& target, std::string basis, std::uint64_t permit, std::string run) {
    return {{"episodeId", episode.chapter}, {"target", target},
            {"basis", std::move(basis)},    {"permit", permit},
            {"runId", std::move(run)},      {"extra", true}};
  }
  // The run's own values go under `request`, while the fields from base() stay beside it at the
  // top level.
  testing::Answer generate(const Json& req) {
    Json a = base();
    a["request"] = req;
    return app.call("main", "storyboard_generate", a);
  }
  // Opens a connection of its own, so it sees only what has been committed to the file. A failed
  // query gives -1, which cannot be mistaken for a count. The table name is joined into the text
  // because SQLite cannot bind one as a parameter.
  std::int64_t rows(std::string_view table) {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    auto n = db::query_int64(*c, "SELECT count(*) FROM " + std::string(table));
    return n && *n ? **n : -1;
  }
  std::vector<Json> progress() {
    std::vector<Json> out;
    for (const auto& e : app.events())
      if (e.event == "storyboard-progress") out.push_back(e.payload);
    return out;
  }
};

TEST_F(StoryboardGenerate, AnEpisodeRunStoresTheAssetsThenEachScene) {
  const Json target = {{"kind", "episode"}};
  const auto basis = quote(target);
  // The order matters: the assets first, then scene one, then scene two. The second clip has no
  // cue but does have a hook, and still passes its review.
  fx.script(Json::array({chat(kAssets), chat(clean_clip("走吧！", "门外积雪", "")),
                         chat(clean_clip("到了。", "", "hold"))}));
  auto a = generate(request(target, basis, permit(), "run-1"));
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value, Json::parse(R"({"cancelled":false})"));
  EXPECT_EQ(fx.server().requests().size(), 3u) << "every answer passed its review at once";
  EXPECT_EQ(rows("script_storyboard_assets"), 1);
  EXPECT_EQ(rows("script_storyboards"), 2);
  // Each step reports its start and then `saved` with the same number. The assets step is number
  // 0, and the total of 2 counts scenes only, so three steps give six events.
  const std::vector<std::pair<std::string, int>> want = {{"assets", 0}, {"saved", 0}, {"scene", 1},
                                                         {"saved", 1},  {"scene", 2}, {"saved", 2}};
  auto seen = progress();
  ASSERT_EQ(seen.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(seen[i], (Json{{"runId", "run-1"},
                             {"phase", want[i].first},
                             {"current", want[i].second},
                             {"total", 2}}))
        << i;
  }
  // The scene requests carry the assets just stored, and the next scene the
  // end of the one before.
  const auto second = fx.server().requests()[2].body;
  EXPECT_NE(second.find("青布短衫"), std::string::npos);
  EXPECT_NE(second.find("停在桌前"), std::string::npos);
  // The run must give up its slot when it ends, or the next one would be refused as already
  // converting.
  EXPECT_TRUE(state().book_slot.value && !state().book_slot.value->storyboard_run);
}

TEST_F(StoryboardGenerate, RefusalsBeforeThePermitLeaveItUnspent) {
  const Json target = {{"kind", "scene"}, {"sceneId", "s1"}};
  const auto basis = quote(target);
  // All the cases share this one permit. If any refusal spent it, the check at the end of the test
  // would fail.
  const auto id = permit();
  const struct {
    std::string name;
    Json request;
    std::string want;
  } cases[] = {
      {"stale quote", request(target, "0000000000000000", id, "r"),
       "剧本、资产或服务商已变，请重新预估。"},
      {"unknown scene", request({{"kind", "scene"}, {"sceneId", "s9"}}, basis, id, "r"),
       "找不到这一场，请在剧本中选择有场头的场次"},
      {"unknown permit", request(target, basis, id + 1000, "r"),
       "请重新打开 AI 整理并验证 API Key"},
      {"deleted episode", with(request(target, basis, id, "r"), "episodeId", 999),
       "找不到这一集，它可能已被删除"},
  };
  for (const auto& c : cases) {
    auto a = generate(c.request);
    EXPECT_EQ(a.value, c.want) << c.name;
  }
  // A request without a required key is refused while the arguments are being read, so the error
  // names the argument rather than giving one of the command's own texts.
  for (const char* key : {"runId", "basis"}) {
    Json r = request(target, basis, id, "r");
    r.erase(key);
    EXPECT_NE(generate(r).value.get<std::string>().find("invalid args `request`"),
              std::string::npos)
        << key;
  }
  // Permit ids are unsigned, so a negative number already fails as an argument and is never looked
  // up.
  EXPECT_NE(generate(with(request(target, basis, id, "r"), "permit", -1))
                .value.get<std::string>()
                .find("invalid args"),
            std::string::npos);
  {
    std::lock_guard lock(state().book_slot.mutex);
    // Puts another run in the slot by hand, which avoids having to keep a real one going.
    state().book_slot.value->storyboard_run = work::StoryboardRun{"other", {}};
  }
  EXPECT_EQ(generate(request(target, basis, id, "r")).value,
            "已有分镜正在转换，可以等待完成或取消。");
  {
    std::lock_guard lock(state().book_slot.mutex);
    // The slot is cleared so that the next refusal can come only from the AI setting.
    state().book_slot.value->storyboard_run.reset();
  }
  prefs::Prefs off;
  off.ai_enabled = false;
  // The setting is saved to the file on disk while the application is running, and the very next
  // call must already obey it.
  ASSERT_TRUE(prefs::save_prefs(app.root() / "config" / "com.quillstead.desktop", off));
  EXPECT_EQ(generate(request(target, basis, id, "r")).value, "请先在设置里开启 AI。");
  EXPECT_TRUE(permit_waits(id));
  EXPECT_TRUE(fx.server().requests().empty());
  EXPECT_EQ(rows("script_storyboards"), 0);
}

TEST_F(StoryboardGenerate, ACancelledRunIdStaysCancelled) {
  const Json target = {{"kind", "scene"}, {"sceneId", "s1"}};
  const auto basis = quote(target);
  Json cancel = base();
  cancel["runId"] = "early";
  // The cancel arrives before any run with this id exists, and it must still stop the run that
  // comes later.
  ASSERT_TRUE(app.call("main", "storyboard_cancel", cancel).ok);
  const auto id = permit();
  // The second attempt shows that being refused once does not use the cancellation up.
  for (int i = 0; i < 2; ++i) {
    auto a = generate(request(target, basis, id, "early"));
    EXPECT_EQ(a.value, Json::parse(R"({"cancelled":true})")) << "attempt " << i;
  }
  EXPECT_TRUE(permit_waits(id));
  EXPECT_TRUE(fx.server().requests().empty());
  // A run cancelled beforehand ends before its first step, so not even a starting event is sent.
  EXPECT_TRUE(progress().empty());
}

TEST_F(StoryboardGenerate, AWarnedAnswerIsAskedAgainAndKeptWhenTheSecondIsWorse) {
  const Json target = {{"kind", "scene"}, {"sceneId", "s1"}};
  const auto basis = quote(target);
  // The first answer is readable but lacks the cue and draws a warning; the second is not JSON at
  // all. The run keeps the first and stores it with its warning.
  fx.script(Json::array({chat(clean_clip("走吧！", "", "")), chat("不是 JSON")}));
  auto a = generate(request(target, basis, permit(), "r"));
  ASSERT_TRUE(a.ok) << a.value.dump();
  ASSERT_EQ(fx.server().requests().size(), 2u);
  // The second request must carry the review's finding, so that the model knows what to correct.
  EXPECT_NE(fx.server().requests()[1].body.find("前一次复核发现以下问题。请修正后重新提交完整 "
                                                "JSON。有情境信息还缺少明确的可见线索，请检查。"),
            std::string::npos);
  auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
  auto stored = sb::load_scene_result(*c, episode.chapter, "s1");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->clips.clips[0].warnings.back(), "有情境信息还缺少明确的可见线索，请检查。");

  // Twice nothing usable: the model was told what to fix, the author is told
  // only what the review found; the notes on the answer's form are not theirs.
  const struct {
    const char* name;
    std::string second;
    std::string want;
  } twice[] = {
      {"unreadable", "[1]", "这次没有读出可用结果。"},
      {"fence left open", "```json\n{}", "这次没有读出可用结果。"},
      {"no clips", R"({"clips":[]})",
       "这次没有读出可用结果。没有给出片段。每场请输出 1～2 个精选片段。"},
  };
  for (const auto& c : twice) {
    // The server keeps the requests of earlier runs. With two already there, this round's requests
    // are at indexes 2 and 3, and the repeated one is found at before + 1.
    const auto before = fx.server().requests().size();
    fx.script(Json::array({chat("{}"), chat(c.second)}));
    // Each round takes a fresh quote, permit and run id, so no round depends on what the one
    // before left behind.
    auto a = generate(request(target, quote(target), permit(), std::string("r2-") + c.name));
    EXPECT_EQ(a.value, c.want) << c.name;
    ASSERT_EQ(fx.server().requests().size(), before + 2) << c.name;
    EXPECT_NE(
        fx.server().requests()[before + 1].body.find(
            "前一次复核发现以下问题。请修正后重新提交完整 JSON。请给出字段完整的 JSON 对象。"),
        std::string::npos)
        << c.name;
  }
  // Runs that end with nothing usable must also free the slot, not only those that succeed.
  EXPECT_TRUE(state().book_slot.value && !state().book_slot.value->storyboard_run);
}

TEST_F(StoryboardGenerate, ACancelDuringTheRequestEndsTheRunAsCancelled) {
  const Json target = {{"kind", "episode"}};
  const auto basis = quote(target);
  Json slow = chat(kAssets);
  // The answer is held back for ten minutes, so the run can end within the time limit only because
  // of the cancel.
  slow["delayMs"] = 600'000;
  fx.script(Json::array({slow}));
  const auto id = permit();
  // generate() blocks until the run ends, so it needs a thread of its own. The lambda refers to
  // locals of the test; `running` is declared after them and its destructor waits for the task, so
  // they outlive it.
  auto running =
      std::async(std::launch::async, [&] { return generate(request(target, basis, id, "r")); });
  // Waits up to 500 × 10 ms, or five seconds, for the request to reach the server. Without this
  // the cancel could come before the run had started, which is a different case.
  for (int i = 0; i < 500 && fx.server().requests().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Json cancel = base();
  cancel["runId"] = "r";
  ASSERT_TRUE(app.call("main", "storyboard_cancel", cancel).ok);
  // get() has no time limit of its own, so the wait is bounded first.
  ASSERT_EQ(running.wait_for(testing::kHangGuard), std::future_status::ready);
  EXPECT_EQ(running.get().value, Json::parse(R"({"cancelled":true})"));
  EXPECT_EQ(rows("script_storyboard_assets"), 0);
  EXPECT_EQ(progress().size(), 1u) << "only the assets step began";
}

TEST_F(StoryboardGenerate, ClosingTheBookEndsARunAsCancelledAndKeepsWhatItStored) {
  const Json target = {{"kind", "episode"}};
  const auto basis = quote(target);
  Json slow = chat(clean_clip("走吧！", "门外积雪", ""));
  slow["delayMs"] = 600'000;
  // The assets are answered at once and only the first scene hangs, so the book closes with one
  // step stored and one still waiting.
  fx.script(Json::array({chat(kAssets), slow}));
  const auto id = permit();
  auto running =
      std::async(std::launch::async, [&] { return generate(request(target, basis, id, "r")); });
  // The second request is sent only after the assets have been stored. Waiting for it makes the
  // row count below certain.
  for (int i = 0; i < 500 && fx.server().requests().size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(app.call("main", "close_book").ok);
  ASSERT_EQ(running.wait_for(testing::kHangGuard), std::future_status::ready);
  EXPECT_EQ(running.get().value, Json::parse(R"({"cancelled":true})"));
  // rows() opens the file itself, so it still works after the application has closed the book.
  EXPECT_EQ(rows("script_storyboard_assets"), 1);
  EXPECT_EQ(rows("script_storyboards"), 0);
}

// A result already paid for is stored after a cancel when every other check
// passes; a plain check before a request refuses.
TEST_F(StoryboardGenerate, APaidResultOutlivesACancel) {
  auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
  auto m = sb::load_episode_material(*c, episode.draft, episode.chapter);
  ASSERT_TRUE(m);
  StoryboardRunCheck check;
  {
    std::lock_guard lock(state().book_slot.mutex);
    auto& b = *state().book_slot.value;
    // These are the facts a run is checked against before it stores: the book, draft, token, run
    // id, episode and source hash. Here they all match the open book, so the cancellation is the
    // only thing that can cause a refusal.
    check = {book.string(), episode.draft, b.token, "r", episode.chapter, m->source_hash};
    b.storyboard_note = "r";  // cancelled while its answer was on the way
  }
  // The callback writes to the database, so the row counts show whether it was run or held back by
  // the checks.
  auto store = [&](db::Connection& conn) {
    return sb::save_storyboard_assets(conn, *m, sb::Assets{});
  };
  EXPECT_EQ(check_run_and_store(state(), check, false, store).error().text(), "分镜转换已取消");
  EXPECT_EQ(rows("script_storyboard_assets"), 0);
  // The third argument marks a result that has been paid for, and it lifts the cancellation only.
  ASSERT_TRUE(check_run_and_store(state(), check, true, store));
  EXPECT_EQ(rows("script_storyboard_assets"), 1);
  // With a source hash that no longer matches, even a paid result is refused, since it was made
  // from other material.
  check.source_hash = "card-fields-v1:0";
  EXPECT_EQ(check_run_and_store(state(), check, true, store).error().text(),
            "生成时剧本或设定有改动，已保留此前保存的结果。请重新预估。");
}

}  // namespace
}  // namespace storyboard_generate_test
}  // namespace quillstead::commands
