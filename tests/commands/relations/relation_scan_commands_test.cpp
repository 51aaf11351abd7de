// The relation scan's commands through the whole application on a real
// book: the status of a fresh book, what keeps a ticket and what makes it
// stale, a batch without chapters to read, the refusals in their order, and
// what a batch against the fake model server books and shows.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "commands/relations/scan_commands.h"
#include "llm/providers.h"
#include "servers/fake_model_server.h"
#include "servers/hostile_replies.h"
#include "support/book_commands.h"
#include "support/model_services.h"

namespace quillstead::commands::relation_scan_commands_test {
namespace {

const std::string kStale = "这次角色关系整理的估算已失效，需要重新估算并确认。";
const std::string kPermit = "请重新打开 AI 整理并验证 API Key";

class RelationScanCommands : public testing::BookCommandsTest {
 protected:
  void SetUp() override {
    BookCommandsTest::SetUp();
    side("DELETE FROM chapters");
    side(
        "INSERT INTO chapters (id, title, sort, content, draft_id) VALUES "
        "(11, '山门', 1, '林照是苏白的师父。', 1), (12, '渡口', 2, '周渡在渡口等人。', 1)");
    ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "relations-scan-progress"}}).ok);
  }
  std::string estimate(nlohmann::json args = nlohmann::json::object()) {
    auto a = call("relations_scan_estimate", args);
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok ? a.value["ticket"].get<std::string>() : "";
  }
  // The refusal a start with `ticket` and no permit meets: the permit's when
  // the ticket holds.
  std::string start_refusal(const std::string& ticket) {
    auto a = call("relations_scan_start", {{"ticket", ticket}});
    EXPECT_FALSE(a.ok);
    return a.value.is_string() ? a.value.get<std::string>() : a.value.dump();
  }
  std::size_t progress_events() {
    std::size_t n = 0;
    for (const auto& e : app.events())
      if (e.event == "relations-scan-progress") ++n;
    return n;
  }
};

TEST_F(RelationScanCommands, AFreshBookIsIdle) {
  auto a = call("relations_scan_status");
  ASSERT_TRUE(a.ok);
  // Without a batch id and without remaining chapters.
  EXPECT_EQ(a.value, nlohmann::json::parse(R"({"state":"idle","done":0,"total":0,"costFen":0.0,)"
                                           R"("error":null,"autoWritten":0,"conflicts":0,)"
                                           R"("undoAvailable":false})"));
  EXPECT_TRUE(a.value["costFen"].is_number_float());
}

TEST_F(RelationScanCommands, WhatKeepsATicketAndWhatMakesItStale) {
  const auto first = estimate();
  const auto second = estimate();
  EXPECT_NE(first, second);
  EXPECT_EQ(start_refusal(first), kStale);
  EXPECT_EQ(start_refusal(second), kPermit);

  // A preview takes no number and leaves the ticket in place.
  auto preview = call("relations_scan_estimate", {{"previewOnly", true}});
  ASSERT_TRUE(preview.ok);
  EXPECT_EQ(preview.value["ticket"], "");
  EXPECT_EQ(start_refusal(second), kPermit);

  // An edited target chapter or a new person card makes it stale.
  side("UPDATE chapters SET content = '林照不是苏白的师父。' WHERE id = 11");
  EXPECT_EQ(start_refusal(second), kStale);
  const auto third = estimate();
  create("person", "林照");
  EXPECT_EQ(start_refusal(third), kStale);

  // A cancel without a batch drops the ticket too, and says so.
  const auto fourth = estimate();
  const auto before = progress_events();
  auto cancelled = call("relations_scan_cancel");
  ASSERT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());
  EXPECT_EQ(start_refusal(fourth), kStale);
  EXPECT_TRUE(app.wait_event("main", "relations-scan-progress"));
  EXPECT_GT(progress_events(), before);
}

TEST_F(RelationScanCommands, ABatchWithoutChaptersCompletesAtOnceWithoutAPermit) {
  side("UPDATE chapters SET content = '  '");
  ASSERT_TRUE(app.call("main", "update_prefs", {{"patch", {{"aiEnabled", false}}}}).ok);
  auto priced = call("relations_scan_estimate");
  ASSERT_TRUE(priced.ok) << priced.value.dump();
  EXPECT_EQ(priced.value["characters"], 0);
  EXPECT_EQ(priced.value["minFen"], 0.0);
  EXPECT_EQ(priced.value["maxFen"], 0.0);
  const std::string ticket = priced.value["ticket"];
  auto started = call("relations_scan_start", {{"ticket", ticket}});
  ASSERT_TRUE(started.ok) << started.value.dump();
  auto status = call("relations_scan_status");
  EXPECT_EQ(status.value["state"], "completed");
  EXPECT_EQ(status.value["total"], 0);
  EXPECT_EQ(status.value["batchId"], ticket);
  EXPECT_EQ(call("relations_scan_undo", {{"batchId", ticket}}).value,
            "这次整理的自动写入已无法撤销。");
}

TEST_F(RelationScanCommands, RefusalsInTheirOrder) {
  const auto ticket = estimate();
  ASSERT_TRUE(app.call("main", "update_prefs", {{"patch", {{"aiEnabled", false}}}}).ok);
  EXPECT_EQ(start_refusal(ticket), kStale);  // the estimate was made with AI on
  const auto off = estimate();
  EXPECT_EQ(start_refusal(off), "请在设置里开启 AI 后再整理人物关系");
  EXPECT_EQ(call("relations_scan_estimate", {{"chapterIds", nlohmann::json::array()}}).value,
            "请至少选择一章");
  EXPECT_EQ(call("relations_scan_status", nlohmann::json::object(), 2).value,
            "当前打开的作品或稿件已经切换，这次操作已取消");
  EXPECT_EQ(call("relations_scan_undo", {{"batchId", "1"}}).value,
            "这次整理的自动写入已无法撤销。");
}

// The same commands with the real client against the fake model server.
class RelationScanOnServer : public RelationScanCommands {
 protected:
  void SetUp() override {
    RelationScanCommands::SetUp();
    if (HasFatalFailure()) return;
    create("person", "林照");
    create("person", "苏白");
  }

  std::uint64_t checked_permit() {
    auto a = app.call("main", "ai_save_key",
                      {{"provider", "deepseek"}, {"key", "sk-live-7f3a9c"}, {"issuePermit", true}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok && a.value.at("permit").is_number() ? a.value.at("permit").get<std::uint64_t>() : 0;
  }
  std::int64_t spend_today() {
    auto a = call("ai_spend_today");
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok ? a.value.get<std::int64_t>() : -1;
  }
  // The status once the batch is no longer running; null when it runs on.
  nlohmann::json settled() {
    for (int tries = 0; tries < 3000; ++tries) {
      auto a = call("relations_scan_status");
      EXPECT_TRUE(a.ok) << a.value.dump();
      if (a.ok && a.value["state"] != "running") return a.value;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
  }
  std::size_t chats() {
    std::size_t n = 0;
    for (const auto& r : server->requests()) n += r.target == "/chat/completions";
    return n;
  }

  testing::ModelServices server{app.root()};
};

TEST_F(RelationScanOnServer, TheStatusShowsWhatTheBatchBookedAndNoMalformedReplyIsAskedAgain) {
  using nlohmann::json;
  const json html = quillstead::testing::html_page_reply();
  const json endless = quillstead::testing::endless_reply();
  const json huge = quillstead::testing::huge_reply();
  // A completion of exactly 1 fen at DeepSeek's prices whose text is no
  // scan answer: asked again once, as the scan asks, and both are paid for.
  const json unusable = {
      {"route", "chat"},
      {"chat", {{"content", "好的"}, {"usage", {{"hit", 0}, {"miss", 500}, {"output", 1125}}}}}};
  // A usage no request could cost: refused, and the request's estimate is
  // booked in its place.
  const json absurd = {{"route", "chat"},
                       {"chat",
                        {{"content", R"({"observations":[]})"},
                         {"usage", {{"hit", 0}, {"miss", 500}, {"output", 4'000'000'000}}}}}};
  struct Case {
    const char* name;
    json reply;
    bool stops;  // the batch ends at the first such reply
  };
  const std::vector<Case> cases = {{"an HTML page", html, true},
                                   {"an endless body", endless, true},
                                   {"64 MB", huge, true},
                                   {"a usage past what the request could cost", absurd, true},
                                   {"an unusable answer", unusable, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->reset();
    json replies = json::array();
    for (int i = 0; i < 8; ++i) replies.push_back(c.reply);
    ASSERT_TRUE(server->script(replies));
    auto priced = call("relations_scan_estimate");
    ASSERT_TRUE(priced.ok) << priced.value.dump();
    const double max_fen = priced.value["maxFen"];
    const std::int64_t before = spend_today();
    auto started = call("relations_scan_start",
                        {{"ticket", priced.value["ticket"]}, {"permit", checked_permit()}});
    ASSERT_TRUE(started.ok) << started.value.dump();
    const json status = settled();
    ASSERT_TRUE(status.is_object());
    // No chapter kept, and the status says why.
    EXPECT_EQ(status["state"], "error");
    const auto total = status["total"].get<std::size_t>();
    ASSERT_EQ(total, 2u);
    EXPECT_EQ(status["remainingChapters"].size(), total);
    if (c.stops) {
      EXPECT_EQ(status["error"], "AI 的关系扫描回答不完整");
      EXPECT_EQ(status["remainingChapters"][0]["error"], "AI 的关系扫描回答不完整");
      EXPECT_EQ(chats(), 1u);
    } else {
      // Each chapter asked again once, as the scan asks, then skipped.
      EXPECT_EQ(chats(), 2 * total);
      for (const auto& left : status["remainingChapters"])
        EXPECT_EQ(left["error"], "AI 没有按关系扫描要求返回完整的 JSON");
    }
    const std::int64_t booked = spend_today() - before;
    EXPECT_DOUBLE_EQ(status["costFen"].get<double>() * 10'000'000, static_cast<double>(booked));
    EXPECT_LE(static_cast<double>(booked), max_fen * 10'000'000);
    if (!c.stops) {
      // Both answers of both chapters were paid and are shown.
      EXPECT_EQ(booked, 4 * 10'000'000);
    }
  }
}

}  // namespace
}  // namespace quillstead::commands::relation_scan_commands_test
