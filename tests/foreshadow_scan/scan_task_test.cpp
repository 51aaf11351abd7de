/*
 * Checks the message for a failed scan, which is put together from the step, the place, the reason
 * and advice that depends on how many chapters were chosen.
 */
#include "foreshadow_scan/scan_task.h"

#include <gtest/gtest.h>

namespace quillstead::ai::foreshadow {
namespace {

TEST(ScanFailureMessage, StepPlaceReasonAndAdvice) {
  struct Case {
    ScanFailure failure;
    std::size_t chapters;
    std::string text;
  };
  // A span with equal ends is written as one number, 1 to 1 as 第 1 章, and missing fragment numbers
  // are left out. Without a span the place is 所选章节. Code 9 reads like 255, and the full stops
  // ending a given reason shrink to one.
  const std::vector<Case> cases = {
      {{1, ReplyFault{3}, ScanSpan{2, 3, 4, 5}},
       6,
       "出错步骤为寻找反转和揭示（本次选区内第 2 至 3 章，扫描片段 4 至 5）。"
       "回答的编号或引句无法在当前原文中核对。可以把选区分小，先重试这几章"},
      {{1, std::string("这段正文被服务商拦下了，可以换一段范围后再试"), ScanSpan{1, 1, 1, 1}},
       1,
       "出错步骤为寻找反转和揭示（本次选区内第 1 章，扫描片段 1）。"
       "这段正文被服务商拦下了，可以换一段范围后再试。可以稍后重试本章"},
      {{2, MissingNotes{}, ScanSpan{1, 4, std::nullopt, std::nullopt}},
       4,
       "出错步骤为筛选可能相关的前文（本次选区内第 1 至 4 章）。"
       "这段前文缺少可用于筛选的摘要。可以把选区分小，先重试这几章"},
      {{3, ReplyFault{255}, std::nullopt},
       1,
       "出错步骤为核对伏笔的前文原句（所选章节）。回复达到长度上限，被截断了。可以稍后重试本章"},
      {{3, ReplyFault{9}, std::nullopt},
       2,
       "出错步骤为核对伏笔的前文原句（所选章节）。回复达到长度上限，被截断了。"
       "可以把选区分小，先重试这几章"},
      {{1, std::string("网络断了。。"), std::nullopt},
       1,
       "出错步骤为寻找反转和揭示（所选章节）。网络断了。可以稍后重试本章"},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_failure_message(c.failure, c.chapters), c.text);
  // These codes do not occur above, so only their reason is searched for.
  const std::vector<std::pair<std::uint8_t, std::string>> reasons = {
      {0, "回答的 JSON 格式不完整"},
      {1, "有回查问题未答，或回复编号不符"},
      {2, "回答的场景或依据字段不完整"}};
  for (const auto& [code, reason] : reasons) {
    EXPECT_NE(scan_failure_message({1, ReplyFault{code}, std::nullopt}, 1).find(reason),
              std::string::npos);
  }
}

}  // namespace
}  // namespace quillstead::ai::foreshadow
