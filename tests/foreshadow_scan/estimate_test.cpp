/*
 * Checks the price range worked out for a scan and the tokens that tie such an estimate to one
 * run. scan_cost is compared with its formula worked by hand, and estimate_foreshadow_scan with
 * scan_cost fed from the same split. The slot tests then store an estimate, check it against
 * changed runs, tokens and providers, and start jobs in a ScanSlots. A token is good for as long
 * as its slot still holds that run's estimate.
 */
#include "foreshadow_scan/estimate.h"

#include <gtest/gtest.h>

#include "foreshadow_scan/source/scan_source.h"

namespace quillstead::ai::foreshadow {
namespace {

TEST(ScanCost, OneWindowAndThreeWindows) {
  const ScanCost one = scan_cost(1, 3000, 77, scan_prices(llm::Service::DeepSeek));
  EXPECT_EQ(one.chars, 77u);
  // Input is 3000 / 3 + 310 = 1310 and output 180, priced at 2000 and 8000: 2,620,000 + 1,440,000
  // = 4,060,000, which divided by 1e9 and multiplied by 100 gives 0.406.
  EXPECT_DOUBLE_EQ(one.min_fen, (2000.0 * 1310 + 8000.0 * 180) / 1e9 * 100);
  EXPECT_NEAR(one.min_fen, 0.406, 1e-12);
  EXPECT_NEAR(one.max_fen, 38.3172, 1e-9);

  // G = ⌈3/2⌉ × ⌈2/12⌉ = 2, R = 3 + 8 = 11, E = 480.
  const ScanCost three = scan_cost(3, 9000, 0, scan_prices(llm::Service::OpenAi));
  // Here input is at least 3930 and at most 1,275,820, output at least 1440 and at most 166,000,
  // so the range runs from about 6.79 to 1226.78 fen.
  const double min_in = 9000 / 3 + 310 * 3;
  const double max_in = 2 * 9000 + 104655.0 * 2 + 92069.0 * 11 + 11917.0 * 3;
  const double max_out = 2 * (4200.0 * 3 + 2200 * 2 + 6000 * 11);
  EXPECT_DOUBLE_EQ(three.min_fen, (5400 * min_in + 32400 * (480.0 * 3)) / 1000000 / 1000 * 100);
  EXPECT_DOUBLE_EQ(three.max_fen, (32400 * max_out + 5400 * max_in) / 1000000 / 1000 * 100);

  const ScanCost none = scan_cost(0, 0, 0, scan_prices(llm::Service::DeepSeek));
  EXPECT_EQ(none.min_fen, 0);
  EXPECT_EQ(none.max_fen, 0);
}

TEST(ScanCost, TheEstimateCutsTheChapters) {
  // The leading space of the second chapter is not counted: 5 + 4 characters make the 9 below.
  const std::vector<PickedChapter> run = {{1, "一", "林照推门。"}, {2, "二", " 她点头。"}};
  const ScanSource source = split_scan_source(run);
  ASSERT_EQ(source.windows.size(), 1u);
  const ScanCost cost = estimate_foreshadow_scan(run, scan_prices(llm::Service::DeepSeek));
  const ScanCost direct =
      scan_cost(1, source.windows[0].cost, 9, scan_prices(llm::Service::DeepSeek));
  EXPECT_EQ(cost.chars, 9u);
  EXPECT_EQ(cost.min_fen, direct.min_fen);
  EXPECT_EQ(cost.max_fen, direct.max_fen);
}

PickedChapters run_of(std::vector<PickedChapter> chapters) {
  PickedChapters run;
  // Taken before the move, which takes the chapters out of the argument.
  run.fingerprint = scan_fingerprint(chapters);
  run.chapters = std::move(chapters);
  return run;
}

TEST(ScanEstimateSlots, TokensStayWhileTheRunMatches) {
  work::ScanSlots slots;
  const auto run = run_of({{1, "一", "甲"}, {2, "二", "乙"}});
  const std::string token =
      remember_scan_estimate(slots, run, std::nullopt, llm::Service::DeepSeek);
  EXPECT_FALSE(token.empty());
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(remember_scan_estimate(slots, run, std::nullopt, llm::Service::DeepSeek), token);
  EXPECT_TRUE(check_scan_estimate(slots.scan_estimate, run, token, llm::Service::DeepSeek));

  const auto edited = run_of({{1, "一", "甲"}, {2, "二", "丙"}});
  struct Case {
    std::string what;
    const PickedChapters* run;
    std::string token;
    llm::Service provider;
  };
  const std::vector<Case> stale = {
      {"text", &edited, token, llm::Service::DeepSeek},
      {"token", &run, token + "1", llm::Service::DeepSeek},
      {"empty token", &run, "", llm::Service::DeepSeek},
      {"provider", &run, token, llm::Service::OpenAi},
  };
  for (const auto& c : stale) {
    auto checked = check_scan_estimate(slots.scan_estimate, *c.run, c.token, c.provider);
    ASSERT_FALSE(checked) << c.what;
    EXPECT_EQ(checked.error().data(), kScanEstimateStale) << c.what;
  }
  EXPECT_FALSE(check_scan_estimate(work::ScanEstimateSlot{}, run, token, llm::Service::DeepSeek));

  // The organise slot is its own; its estimate never starts a plain scan.
  const work::ScanEstimateExtra extra{1, 0, std::vector<std::uint8_t>{3}};
  const std::string organise = remember_scan_estimate(slots, run, extra, llm::Service::DeepSeek);
  EXPECT_NE(organise, token);
  ASSERT_FALSE(slots.organise_estimate.empty());
  // Refused although run, token and provider all fit, because the stored record carries the extra
  // data of an organise estimate.
  EXPECT_FALSE(check_scan_estimate(slots.organise_estimate, run, organise, llm::Service::DeepSeek));
  const auto& organised = slots.organise_estimate.newest()->record;
  EXPECT_TRUE(scan_estimate_matches(organised, run, extra, llm::Service::DeepSeek));
  // The extra is compared as a whole: dropping just its last field breaks the match.
  EXPECT_FALSE(scan_estimate_matches(organised, run, work::ScanEstimateExtra{1, 0, std::nullopt},
                                     llm::Service::DeepSeek));

  // A new estimate of another run replaces the slot and its token.
  const std::string next =
      remember_scan_estimate(slots, edited, std::nullopt, llm::Service::DeepSeek);
  EXPECT_NE(next, token);
  EXPECT_FALSE(check_scan_estimate(slots.scan_estimate, run, token, llm::Service::DeepSeek));
}

TEST(ScanEstimateSlots, BeginningAJobReplacesTheSlotAndClearsTheLastError) {
  work::ScanSlots slots;
  slots.last_error = "出错了";
  auto first = begin_scan_job(slots, std::nullopt);
  EXPECT_EQ(slots.job, first);
  EXPECT_FALSE(slots.last_error);
  EXPECT_EQ(first->progress(), (work::ScanProgress{"reveals", 0, 0}));
  // Starting a second job does not cancel the first; it merely stops being the slot's job, and
  // last_job, a weak reference, moves on to the second.
  auto second = begin_scan_job(slots, 7);
  EXPECT_EQ(slots.job, second);
  EXPECT_EQ(second->run_id(), 7u);
  EXPECT_FALSE(first->cancelled());  // the old one keeps its own reference
  EXPECT_EQ(slots.last_job.lock(), second);
}

}  // namespace
}  // namespace quillstead::ai::foreshadow
