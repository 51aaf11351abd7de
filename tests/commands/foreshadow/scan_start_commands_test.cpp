// Pricing and starting a foreshadow scan through the whole application on a
// real book: the estimate token, the start's refusals in their order and
// what they leave of the permit, and a restart after a cancel.
#include "commands/foreshadow/scan_start_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "foreshadow_scan/estimate.h"
#include "llm/chat_fixture.h"
#include "llm/providers.h"
#include "llm/scripted_provider.h"
#include "session/app_state.h"
#include "support/ai_book_commands.h"

namespace quillstead::commands::scan_start_commands_test {
namespace {

const std::string kStale = "扫描范围或正文已变化，需要重新估算并确认是否发送";
const std::string kPermitRefused = "请重新验证 API Key 后开始伏笔扫描";

class ScanStartCommands : public testing::AiBookCommandsTest {
 protected:
  void SetUp() override {
    AiBookCommandsTest::SetUp();
    side("DELETE FROM chapters");
    side(
        "INSERT INTO chapters (id, title, sort, content, draft_id) VALUES "
        "(11, '山门', 1, '林默走进山门。他看见一把旧钥匙。', 1),"
        "(12, '地窖', 2, '钥匙打开了地窖。', 1),"
        "(13, '空章', 3, ' \n　', 1),"
        "(14, '尾声', 4, '天亮了。', 1)");
  }
  std::uint64_t permit() { return permit_for(model); }
  testing::Answer estimate(nlohmann::json ids, bool preview = false) {
    return call("foreshadow_estimate", {{"chapterIds", ids}, {"previewOnly", preview}});
  }
  testing::Answer start(nlohmann::json ids, std::string fingerprint, std::uint64_t id) {
    return call("foreshadow_start",
                {{"chapterIds", ids}, {"fingerprint", fingerprint}, {"permit", id}});
  }
  std::shared_ptr<work::ScanJob> job() {
    std::lock_guard lock(state().book_slot.mutex);
    return state().book_slot.value->scan.job;
  }
  // What foreshadow_cancel does to the slot.
  std::shared_ptr<work::ScanJob> cancel_job() {
    std::lock_guard lock(state().book_slot.mutex);
    auto taken = std::exchange(state().book_slot.value->scan.job, nullptr);
    if (taken) taken->cancel();
    return taken;
  }

  // The last error once the slot no longer holds a scan (empty text for
  // none); none when it still runs after 20 s. Unlike the job's own end
  // mark, the slot cannot be missed by a scan that ends at once.
  std::optional<std::string> slot_emptied() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (job()) {
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(state().book_slot.mutex);
    return state().book_slot.value->scan.last_error.value_or("");
  }

  std::shared_ptr<testing::ScriptedProvider> model = std::make_shared<testing::ScriptedProvider>();
};

TEST_F(ScanStartCommands, TheEstimatePricesTheRunAndKeepsItsToken) {
  auto first = estimate({11, 12});
  ASSERT_TRUE(first.ok) << first.value.dump();
  EXPECT_EQ(first.value["provider"], "DeepSeek");
  EXPECT_EQ(first.value["chars"], 24);
  EXPECT_GT(first.value["maxFen"].get<double>(), first.value["minFen"].get<double>());
  const std::string token = first.value["fingerprint"];
  EXPECT_FALSE(token.empty());

  auto again = estimate({11, 12});
  EXPECT_EQ(again.value["fingerprint"], token);
  auto preview = estimate({11, 12, 13}, true);
  ASSERT_TRUE(preview.ok);
  EXPECT_EQ(preview.value["fingerprint"], "");
  // The preview left the stored estimate as it was.
  EXPECT_EQ(estimate({11, 12}).value["fingerprint"], token);

  side("UPDATE chapters SET content = '钥匙打开了地窖！' WHERE id = 12");
  auto changed = estimate({11, 12});
  EXPECT_NE(changed.value["fingerprint"], token);
  const std::uint64_t id = permit();
  EXPECT_EQ(start({11, 12}, token, id).value, kStale);
  EXPECT_TRUE(permit_waits(id));

  for (const nlohmann::json& ids : {nlohmann::json{11, 13}, nlohmann::json{12, 11},
                                    nlohmann::json::array(), nlohmann::json{99}}) {
    auto refused = estimate(ids);
    EXPECT_FALSE(refused.ok) << ids.dump();
    EXPECT_EQ(refused.value, "请选择目录中连续的章节") << ids.dump();
  }
}

TEST_F(ScanStartCommands, RefusalsInOrderSpendNoPermitUntilTheRedemption) {
  const std::string token = estimate({11, 12}).value["fingerprint"];
  std::uint64_t id = permit();
  struct Case {
    nlohmann::json ids;
    std::string fingerprint;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {{11, 12}, "", kStale},           // a start needs an estimate's token
      {{11, 12}, token + "0", kStale},  // not this one's
      {{11}, token, kStale},            // another run
      {{11, 13}, token, kStale},        // not a run at all
  };
  for (const auto& c : cases) {
    auto a = start(c.ids, c.fingerprint, id);
    EXPECT_FALSE(a.ok) << c.ids.dump();
    EXPECT_EQ(a.value, c.answer) << c.ids.dump();
    EXPECT_TRUE(permit_waits(id)) << c.ids.dump();
  }
  EXPECT_EQ(call("foreshadow_start", {{"chapterIds", {11, 12}}, {"fingerprint", token}}).ok,
            false);  // no permit: the shell's argument refusal
  EXPECT_EQ(start({11, 12}, token, id + 1).value, kPermitRefused);
  EXPECT_TRUE(permit_waits(id));
  EXPECT_FALSE(job());

  // A provider switched after the estimate is refused though the permit fits.
  const auto prefs = app.shell().folders().config / "prefs.json";
  std::filesystem::create_directories(prefs.parent_path());
  std::ofstream(prefs) << R"({"aiProvider":"openai"})";
  EXPECT_EQ(start({11, 12}, token, id).value, kStale);
  std::ofstream(prefs) << R"({"aiProvider":"deepseek"})";
  EXPECT_TRUE(permit_waits(id));

  ASSERT_TRUE(app.call("main", "update_prefs", {{"patch", {{"aiEnabled", false}}}}).ok);
  EXPECT_EQ(start({11, 12}, token, id).value, "请在设置里开启 AI 后再扫描伏笔");
  ASSERT_TRUE(app.call("main", "update_prefs", {{"patch", {{"aiEnabled", true}}}}).ok);
  id = permit();

  // The estimate takes a run without text; the start does not. A new
  // estimate replaces the one before: its token no longer starts.
  const std::string blank = estimate({13}).value["fingerprint"];
  EXPECT_EQ(start({13}, blank, id).value, "选中的章节还没有正文");
  EXPECT_EQ(start({11, 12}, token, id).value, kStale);
  EXPECT_TRUE(permit_waits(id));
  EXPECT_FALSE(job());
}

TEST_F(ScanStartCommands, OneScanAtATimeAndARestartAfterACancel) {
  const std::string token = estimate({11, 12}).value["fingerprint"];
  // A scan whose task has not ended holds the slot.
  std::shared_ptr<work::ScanJob> held;
  {
    std::lock_guard lock(state().book_slot.mutex);
    held = ai::foreshadow::begin_scan_job(state().book_slot.value->scan, std::nullopt);
  }
  const std::uint64_t id = permit();
  EXPECT_EQ(start({11, 12}, token, id).value, "这本书正在扫描伏笔，请等这次扫描结束");
  EXPECT_TRUE(permit_waits(id));

  // Cancelled out of the slot: a start with the same token is accepted; its
  // task cancels the old scan and waits for it before it goes on.
  ASSERT_EQ(cancel_job(), held);
  auto restarted = start({11, 12}, token, id);
  ASSERT_TRUE(restarted.ok) << restarted.value.dump();
  EXPECT_TRUE(restarted.value.is_null());
  EXPECT_FALSE(permit_waits(id));
  auto fresh = job();
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh, held);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fresh->ended());
  EXPECT_EQ(job(), fresh);
  held->mark_ended();
  EXPECT_TRUE(fresh->wait_ended(std::chrono::seconds(20)));
}

TEST_F(ScanStartCommands, AScanStoresItsReport) {
  // Anchors 0 and 1 in chapter 11, 2 in chapter 12: one window.
  model->queue_text(
      R"({"memory":"前情","scenes":[{"anchorId":2,"kind":"reveal","title":"地窖"}]})");
  model->queue_text(
      R"({"results":[{"sceneId":0,"clues":[{"anchorId":1,"kind":"direct","reason":"钥匙先出现"}]}]})");
  const std::string token = estimate({11, 12}).value["fingerprint"];
  ASSERT_TRUE(start({11, 12}, token, permit()).ok);
  EXPECT_EQ(slot_emptied(), "");
  auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(c);
  auto scene =
      db::query_value<std::string>(*c, "SELECT quote FROM foreshadow_scenes WHERE position = 0");
  ASSERT_TRUE(scene && *scene);
  EXPECT_EQ(**scene, "钥匙打开了地窖。");
  auto clue =
      db::query_value<std::string>(*c, "SELECT quote FROM foreshadow_clues WHERE position = 0");
  ASSERT_TRUE(clue && *clue);
  EXPECT_EQ(**clue, "他看见一把旧钥匙。");
  auto revision = db::query_value<std::int64_t>(*c, "SELECT revision FROM foreshadow_report");
  ASSERT_TRUE(revision && *revision);
  EXPECT_EQ(**revision, 1);
  const auto requests = model->requests();
  ASSERT_GE(requests.size(), 1u);
  EXPECT_EQ(requests[0].max_tokens, 4200u);
}

// What the calls cost reaches the day's spend only once the scan has ended:
// at every call a crash could come, and the spend it would leave must never
// hold a call whose report the book lost. A scan that fails books what it
// paid for all the same.
TEST_F(ScanStartCommands, TheCallsAreBookedOnlyOnceTheScanHasEnded) {
  model->reported = {{0, 500, 1125}};  // 1 fen a call at DeepSeek's prices
  constexpr std::int64_t kFen = 10'000'000;
  const auto spent = [&] { return call("ai_spend_today").value.get<std::int64_t>(); };
  std::int64_t before = 0;
  // What the scan has booked, in fen, and the reports stored, as each call goes out.
  std::vector<std::string> at_calls;
  std::shared_ptr<work::ScanJob> running;  // taken while the scan runs
  model->on_call = [&] {
    if (!running) running = job();
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    if (!c) return at_calls.push_back("no book");
    auto reports = db::query_value<std::int64_t>(*c, "SELECT count(*) FROM foreshadow_report");
    at_calls.push_back(std::to_string((spent() - before) / kFen) + "|" +
                       (reports && *reports ? std::to_string(**reports) : "?"));
  };
  const std::string scene =
      R"({"memory":"前情","scenes":[{"anchorId":2,"kind":"reveal","title":"地窖"}]})";
  struct Case {
    const char* name;
    bool refused;  // the clue pass is refused
    std::int64_t reports;
  };
  const std::vector<Case> cases = {{"a scan that stores its report", false, 1},
                                   {"a scan refused at its clue pass", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    at_calls.clear();
    running.reset();
    side("DELETE FROM foreshadow_report");
    model->queue_text(scene);
    if (c.refused)
      model->queue_failure(ai::llm::LlmError::refused());
    else
      model->queue_text(R"({"results":[{"sceneId":0,"clues":[{"anchorId":1,"kind":"direct"}]}]})");
    before = spent();
    const std::string token = estimate({11, 12}).value["fingerprint"];
    ASSERT_TRUE(start({11, 12}, token, permit()).ok);
    ASSERT_TRUE(slot_emptied());
    ASSERT_TRUE(running);
    ASSERT_TRUE(running->wait_ended(std::chrono::seconds(20)));
    EXPECT_EQ(at_calls, (std::vector<std::string>{"0|0", "0|0"}));
    EXPECT_EQ(spent() - before, 2 * kFen);
    auto db = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(db);
    auto reports = db::query_value<std::int64_t>(*db, "SELECT count(*) FROM foreshadow_report");
    ASSERT_TRUE(reports && *reports);
    EXPECT_EQ(**reports, c.reports);
  }
}

// The report as scene position, quote and kind, each with its clues in order.
std::vector<std::string> stored_report(const std::filesystem::path& book) {
  auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
  EXPECT_TRUE(c);
  if (!c) return {};
  auto rows = db::query_all(
      *c,
      "SELECT s.position, s.quote, s.kind, c.quote, c.kind FROM foreshadow_scenes s\n"
      "JOIN foreshadow_clues c ON c.scene_id = s.id AND c.position IS NOT NULL\n"
      "WHERE s.position IS NOT NULL ORDER BY s.position, c.position",
      [](const db::Statement& r) {
        return std::to_string(r.get<std::int64_t>(0)) + " " + r.get<std::string>(1) + " " +
               r.get<std::string>(2) + " <- " + r.get<std::string>(3) + " " + r.get<std::string>(4);
      });
  EXPECT_TRUE(rows);
  return rows ? *rows : std::vector<std::string>{};
}

TEST_F(ScanStartCommands, ScenesAreNumberedInTextOrderWhateverTheReplyOrder) {
  // Pass 1 names later scenes first; the clue pass answers by scene number,
  // so the numbers must follow the text for the clues to land on the same
  // scenes run after run.
  side(
      "INSERT INTO chapters (id, title, sort, content, draft_id) VALUES "
      "(21, '一', 11, '第1章开头。线索1在这里。', 1), (22, '二', 12, '第2章开头。线索2在这里。', "
      "1),"
      "(23, '三', 13, '第3章开头。线索3在这里。', 1), (24, '四', 14, '第4章开头。线索4在这里。', "
      "1),"
      "(25, '五', 15, '第5章开头。线索5在这里。', 1), (26, '六', 16, '第6章开头。线索6在这里。', "
      "1)");
  struct Case {
    std::string name;
    nlohmann::json ids;
    std::vector<std::string> replies;
    std::vector<std::string> last_questions;  // scene number and reveal quote
    std::vector<std::string> report;
  };
  const std::vector<Case> cases = {
      {"one window, scenes in two chapters",
       {11, 12},
       {R"({"memory":"前情","scenes":[{"anchorId":2,"kind":"reveal","title":"地窖"},)"
        R"({"anchorId":1,"kind":"twist","title":"钥匙"}]})",
        R"({"results":[{"sceneId":1,"clues":[{"anchorId":1,"kind":"direct"}]},)"
        R"({"sceneId":0,"clues":[{"anchorId":0,"kind":"possible"}]}]})"},
       {"0 他看见一把旧钥匙。", "1 钥匙打开了地窖。"},
       {"0 他看见一把旧钥匙。 twist <- 林默走进山门。 possible",
        "1 钥匙打开了地窖。 reveal <- 他看见一把旧钥匙。 direct"}},
      {"one chapter, the same scene named twice",
       {11},
       {R"({"scenes":[{"anchorId":1,"kind":"reveal"},{"anchorId":0,"kind":"twist"},)"
        R"({"anchorId":1,"kind":"twist"}]})",
        R"({"results":[{"sceneId":0,"clues":[]},)"
        R"({"sceneId":1,"clues":[{"anchorId":0,"kind":"direct","quote":"林默"}]}]})"},
       {"1 他看见一把旧钥匙。"},  // nothing comes before the first
       {"1 他看见一把旧钥匙。 reveal <- 林默 direct"}},
      {"two windows",
       {21, 22, 23, 24, 25, 26},
       {R"({"scenes":[{"anchorId":7,"kind":"twist"},{"anchorId":3,"kind":"reveal"}]})",
        R"({"scenes":[{"anchorId":11,"kind":"reveal"}]})",
        R"({"results":[{"sceneId":2,"clues":[{"anchorId":10,"kind":"direct"}]}]})",
        R"({"results":[{"sceneId":2,"clues":[{"anchorId":8,"kind":"possible"}]},)"
        R"({"sceneId":1,"clues":[{"anchorId":5,"kind":"possible"}]},)"
        R"({"sceneId":0,"clues":[{"anchorId":1,"kind":"direct"}]}]})"},
       {"0 线索2在这里。", "1 线索4在这里。", "2 线索6在这里。"},
       {"0 线索2在这里。 reveal <- 线索1在这里。 direct",
        "1 线索4在这里。 twist <- 线索3在这里。 possible",
        "2 线索6在这里。 reveal <- 第6章开头。 direct",
        "2 线索6在这里。 reveal <- 第5章开头。 possible"}},
  };
  for (const auto& c : cases) {
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(c.name + ", run " + std::to_string(run));
      const std::size_t asked = model->requests().size();
      for (const auto& reply : c.replies) model->queue_text(reply);
      const std::string token = estimate(c.ids).value["fingerprint"];
      ASSERT_TRUE(start(c.ids, token, permit()).ok);
      ASSERT_EQ(slot_emptied(), "");

      const auto requests = model->requests();
      ASSERT_EQ(requests.size(), asked + c.replies.size());
      std::vector<std::string> questions;
      const auto last = nlohmann::json::parse(requests.back().user);
      for (const auto& q : last["questions"])
        questions.push_back(std::to_string(q["sceneId"].get<int>()) + " " +
                            q["revealQuote"].get<std::string>());
      EXPECT_EQ(questions, c.last_questions);
      EXPECT_EQ(stored_report(book), c.report);
    }
  }
}

TEST_F(ScanStartCommands, ARefusedWindowEndsWithTheFailureTextAndStoresNothing) {
  model->queue_failure(ai::llm::LlmError::refused());
  const std::string token = estimate({12}).value["fingerprint"];
  ASSERT_TRUE(start({12}, token, permit()).ok);
  EXPECT_EQ(slot_emptied(),
            "出错步骤为寻找反转和揭示（本次选区内第 1 章，扫描片段 1）。"
            "这段正文被服务商拦下了，可以换一段范围后再试。可以稍后重试本章");
  auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(c);
  auto rows = db::query_value<std::int64_t>(*c, "SELECT count(*) FROM foreshadow_report");
  ASSERT_TRUE(rows && *rows);
  EXPECT_EQ(**rows, 0);
}

// A service that takes the request and keeps silent, or drips a byte now and
// then, through the real client: the first window's call ends at the
// client's first-byte or low-speed limit without being sent again, and, as
// every failed call of the first pass does, it ends the scan, whose text says
// that the service did not answer. Nothing is stored.
TEST_F(ScanStartCommands, ASilentServiceEndsTheScanAtTheFirstByteLimit) {
  using nlohmann::json;
  constexpr auto kLimit = std::chrono::milliseconds(300);
  const json head = {{"Content-Type", "application/json"}};
  struct Case {
    const char* name;
    json reply;
  };
  const std::vector<Case> cases = {
      {"silent", {{"delayMs", 600'000}, {"body", "too late"}}},
      {"a byte every 50 ms",
       {{"headers", head},
        {"chunks", {{{"data", " "}, {"delayMs", 50}, {"repeat", 100'000'000}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ChatFixture fx;
    ai::llm::HttpClientSettings settings{fx.server().base_url(), fx.ca_file()};
    settings.first_byte_timeout = kLimit;
    settings.idle_timeout = kLimit;
    settings.low_speed_window = kLimit;
    settings.low_speed_bytes = 64;
    fx.parts().client = ai::llm::HttpClient::create(settings).value();
    fx.script(json::array({c.reply, c.reply, c.reply, c.reply}));
    auto real = std::make_shared<const ai::llm::DeepSeekProvider>(fx.parts());

    const std::string token = estimate({11, 12}).value["fingerprint"];
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(start({11, 12}, token, permit_for(real)).ok);
    EXPECT_EQ(slot_emptied(),
              "出错步骤为寻找反转和揭示（本次选区内第 1 至 2 章，扫描片段 1 至 2）。"
              "DeepSeek 没有回应，请稍后再试。可以把选区分小，先重试这几章");
    EXPECT_LT(std::chrono::steady_clock::now() - begun, kLimit + std::chrono::seconds(2));
    EXPECT_EQ(fx.server().requests().size(), 1u);
    EXPECT_TRUE(fx.waits().empty());
    auto db = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(db);
    auto rows = db::query_value<std::int64_t>(*db, "SELECT count(*) FROM foreshadow_report");
    ASSERT_TRUE(rows && *rows);
    EXPECT_EQ(**rows, 0);
  }
}

}  // namespace
}  // namespace quillstead::commands::scan_start_commands_test
