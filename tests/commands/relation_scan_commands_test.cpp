// The relation scan's commands through the whole application on a real
// book: the status of a fresh book, what keeps a ticket and what makes it
// stale, a batch without chapters to read, and the refusals in their order.
#include <gtest/gtest.h>

#include "commands/relations/scan_commands.h"
#include "support/book_commands.h"

namespace quillstead::commands {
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

}  // namespace
}  // namespace quillstead::commands
