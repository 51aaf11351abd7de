/*
 * Checks how a failed scan is worded for the user, how an LLM error becomes a reason text, and how
 * a waiting model call reacts to a cancel. Most messages are compared as whole strings, so
 * punctuation and spacing are part of what is tested. The model is a ScriptedProvider whose answer
 * is queued by the test and whose hook can make a request slow.
 */
#include "ai/foreshadow/scan_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ai/llm/scripted_provider.h"

namespace quillstead::ai::foreshadow {
namespace {

TEST(ScanFailureMessage, StepPlaceReasonAndAdvice) {
  struct Case {
    ScanFailure failure;
    // The number of chapters picks the closing advice: 1 suggests retrying that chapter later,
    // while 2, 4 and 6 suggest a smaller selection.
    std::size_t chapters;
    std::string text;
  };
  // The reason comes as a numeric code, a ready sentence or MissingNotes. Codes 9 and 255 give the
  // same text. A span from 1 to 1 prints one number, a missing span prints the general phrase for
  // the selected chapters, and the two full stops ending the last reason shrink to one.
  const std::vector<Case> cases = {
      {{ScanStep::Reveals, std::uint8_t{3}, ScanSpan{2, 3, std::pair{4u, 5u}}}, 6,
       "出错步骤为寻找反转和揭示（本次选区内第 2 至 3 章，扫描片段 4 至 5）。"
       "回答的编号或引句无法在当前原文中核对。可以把选区分小，先重试这几章"},
      {{ScanStep::Reveals, std::string("这段正文被服务商拦下了，可以换一段范围后再试"),
        ScanSpan{1, 1, std::pair{1u, 1u}}},
       1,
       "出错步骤为寻找反转和揭示（本次选区内第 1 章，扫描片段 1）。"
       "这段正文被服务商拦下了，可以换一段范围后再试。可以稍后重试本章"},
      {{ScanStep::Screening, MissingNotes{}, ScanSpan{1, 4, std::nullopt}}, 4,
       "出错步骤为筛选可能相关的前文（本次选区内第 1 至 4 章）。"
       "这段前文缺少可用于筛选的摘要。可以把选区分小，先重试这几章"},
      {{ScanStep::Clues, std::uint8_t{255}, std::nullopt}, 1,
       "出错步骤为核对伏笔的前文原句（所选章节）。回复达到长度上限，被截断了。可以稍后重试本章"},
      {{ScanStep::Clues, std::uint8_t{9}, std::nullopt}, 2,
       "出错步骤为核对伏笔的前文原句（所选章节）。回复达到长度上限，被截断了。"
       "可以把选区分小，先重试这几章"},
      {{ScanStep::Reveals, std::string("网络断了。。"), std::nullopt}, 1,
       "出错步骤为寻找反转和揭示（所选章节）。网络断了。可以稍后重试本章"},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_failure_message(c.failure, c.chapters), c.text);
  const std::vector<std::pair<std::uint8_t, std::string>> reasons = {
      {0, "回答的 JSON 格式不完整"},
      {1, "有回查问题未答，或回复编号不符"},
      {2, "回答的场景或依据字段不完整"}};
  for (const auto& [code, reason] : reasons) {
    EXPECT_NE(scan_failure_message({ScanStep::Reveals, code, std::nullopt}, 1).find(reason),
              std::string::npos);
  }
}

TEST(ReaderCallFailure, RefusedRejectedAndBadReply) {
  EXPECT_EQ(reader_call_failure(llm::LlmError::refused(), "DeepSeek"),
            "这段正文被服务商拦下了，可以换一段范围后再试");
  EXPECT_EQ(reader_call_failure(llm::LlmError::rejected("HTTP 400"), "OpenAI"),
            "OpenAI 拒绝了扫描请求，请稍后重试");
  // A bad reply yields no text at all, while a bad key yields one whose wording is left open here.
  EXPECT_FALSE(reader_call_failure(llm::LlmError::bad_reply("x"), "DeepSeek"));
  auto other = reader_call_failure(llm::LlmError::bad_key(), "DeepSeek");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->empty());
}

TEST(AskScanModel, AnswersAndNoticesACancelWithinAPoll) {
  auto model = std::make_shared<testing::ScriptedProvider>();
  model->queue_text("答");
  work::ScanJob job;
  auto answered = ask_scan_model(model, {"系统", "用户", std::nullopt, 4200}, job);
  // Two layers again: the outer value is missing when the wait was abandoned, the inner one
  // carries the outcome of the call itself.
  ASSERT_TRUE(answered);
  ASSERT_TRUE(*answered);
  EXPECT_EQ((*answered)->text, "答");
  ASSERT_EQ(model->requests().size(), 1u);
  EXPECT_EQ(model->requests()[0].max_tokens, 4200u);

  // A request that takes long: the cancel is seen within about 100 ms.
  model->on_call = [] { std::this_thread::sleep_for(std::chrono::seconds(2)); };
  // Cancels from a second thread about 50 ms in, while the provider is still sleeping for 2
  // seconds.
  std::thread canceller([&job] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    job.cancel();
  });
  const auto began = std::chrono::steady_clock::now();
  auto abandoned = ask_scan_model(model, {"系统", "用户", std::nullopt, 4200}, job);
  const auto took = std::chrono::steady_clock::now() - began;
  canceller.join();
  EXPECT_FALSE(abandoned);
  // The limit lies below the 2 second sleep, so it can only be met if the call returns without
  // waiting for the request to end.
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  // Already cancelled: nothing is sent.
  const int calls = model->calls.load();
  EXPECT_FALSE(ask_scan_model(model, {"系统", "用户", std::nullopt, 4200}, job));
  EXPECT_EQ(model->calls.load(), calls);
}

TEST(FormatNumberRange, OneNumberOrARange) {
  EXPECT_EQ(format_number_range(3, 3), "3");
  EXPECT_EQ(format_number_range(2, 10), "2 至 10");
}

}  // namespace
}  // namespace quillstead::ai::foreshadow
