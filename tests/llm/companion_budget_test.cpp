// The companion session's budget on its own: a turn reserved against what is
// left of the limit, settled by its outcome, stopped, and the limit raised.
#include <gtest/gtest.h>

#include <memory>

#include "llm/scripted_provider.h"
#include "llm/sessions.h"

namespace quillstead::ai::llm::companion_budget_test {
namespace {

// Builds a session at a chosen point of its budget without running the turns that would lead
// there. spent and limit are written straight into the placed session, which is then moved out of
// the local slot.
VidozodSession session_with(std::uint64_t spent, std::uint64_t limit = kCompanionBudget) {
  VidozodSlot slot;
  place_vidozod_session(slot, Service::DeepSeek, std::make_shared<testing::ScriptedProvider>(),
                        true);
  slot->spent = spent;
  slot->limit = limit;
  return std::move(*slot);
}

TEST(CompanionBudget, AnEstimateUpToWhatIsLeftIsReserved) {
  auto session = session_with(400'000'000);
  auto over = reserve_turn(session, 600'000'001);
  // Over budget is a result, not an error: the call succeeds with the flag set, starts no turn and
  // uses up no token. Exactly 600,000,000 is left of the limit, so one more does not fit.
  ASSERT_TRUE(over);
  EXPECT_TRUE(over->over_budget);
  EXPECT_FALSE(session.turn);
  EXPECT_EQ(session.turn_counter, 0u);

  auto fits = reserve_turn(session, 600'000'000);
  ASSERT_TRUE(fits);
  EXPECT_FALSE(fits->over_budget);
  EXPECT_EQ(fits->token, 1u);
  ASSERT_TRUE(session.turn);
  EXPECT_EQ(session.turn->reserve, 600'000'000u);
  EXPECT_EQ(session.spent, 400'000'000u);  // the reserve is not taken while the turn runs

  // One turn at a time: while one runs, even an estimate of 0 is an error.
  auto busy = reserve_turn(session, 0);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().text(), "vu正在处理上一条消息");
}

TEST(CompanionBudget, SpentPastTheLimitLeavesNothing) {
  // Limit less spent would wrap to a huge number here. What is left counts as 0 instead, so 1 does
  // not fit and 0 does. The first call starts no turn, so the second is not refused as busy.
  auto session = session_with(kCompanionBudget + 5);
  EXPECT_TRUE(reserve_turn(session, 1)->over_budget);
  EXPECT_FALSE(reserve_turn(session, 0)->over_budget);
}

TEST(CompanionBudget, EachOutcomeChargesWhatTheDaysSpendBooked) {
  // Larger than every booked amount below, so a reserve charged by mistake would show.
  const std::uint64_t reserve = 32'480'000;
  struct Case {
    const char* what;
    LlmResult<ToolRoundAnswer> outcome;
    std::uint64_t booked;  // what the round booked into the day's spend
    std::uint64_t spent;
    const char* error;  // null: a reply
  };
  const TokenUsage usage{1000, 2000, 300};
  // The reply's 6,440,000 is its usage at DeepSeek prices: 1000 * 40 + 2000 * 2000 + 300 * 8000. A
  // failure costs only what was booked. An unreadable reply has the companion's own wording, not
  // the one from describe_llm_error.
  const Case cases[] = {
      {"reply", ToolRoundAnswer{"好", {}, usage, false}, 6'440'000, 6'440'000, nullptr},
      {"network", std::unexpected(LlmError::network("reset")), 0, 0,
       "连不上 DeepSeek，请检查网络后再试"},
      {"no answer", std::unexpected(LlmError::unanswered("no answer within 60000 ms")), 0, 0,
       "DeepSeek 没有回应，请稍后再试"},
      {"server", std::unexpected(LlmError::server(502)), 0, 0, "DeepSeek 那边出错了，请稍后再试"},
      {"refused", std::unexpected(LlmError::refused()), 0, 0,
       "这部分内容被服务商拦下了，没整理成功"},
      {"an unreadable reply", std::unexpected(LlmError::bad_reply("cut")), 0, 0,
       "没有收到vu的完整回复，请调整提问后再试"},
      {"an unreadable reply whose usage was booked", std::unexpected(LlmError::bad_reply("cut")),
       10'932'000, 10'932'000, "没有收到vu的完整回复，请调整提问后再试"},
      {"rate limited", std::unexpected(LlmError::rate_limited()), 0, 0,
       "DeepSeek 那边太忙，请稍后再试"},
      {"bad key", std::unexpected(LlmError::bad_key()), 0, 0, "DeepSeek 的 Key 不对，请检查配置"},
      {"no balance", std::unexpected(LlmError::no_balance()), 0, 0, "DeepSeek 账户余额不足"},
      {"rejected", std::unexpected(LlmError::rejected("too long")), 0, 0,
       "DeepSeek 拒绝了请求（too long）"},
      {"region", std::unexpected(LlmError::region()), 0, 0,
       "DeepSeek 不支持当前网络所在的地区，请检查网络或换用其他服务商"},
  };
  for (const auto& c : cases) {
    auto session = session_with(0);
    auto reserved = reserve_turn(session, reserve);
    ASSERT_TRUE(reserved) << c.what;
    auto settled = settle_turn(session, reserved->token, c.outcome, c.booked);
    EXPECT_FALSE(session.turn) << c.what;
    EXPECT_EQ(session.spent, c.spent) << c.what;
    EXPECT_EQ(session.estimated, 0u) << c.what;  // nothing was charged as a reserve
    EXPECT_EQ(settled.balance, vidozod_balance(session)) << c.what;
    if (c.error) {
      EXPECT_FALSE(settled.reply) << c.what;
      EXPECT_EQ(settled.error, c.error) << c.what;
    } else {
      ASSERT_TRUE(settled.reply) << c.what;
      EXPECT_EQ(settled.reply->usage, usage) << c.what;
      EXPECT_FALSE(settled.error) << c.what;
    }
  }
}

TEST(CompanionBudget, ACancelledTurnIsChargedOnceAndItsLateOutcomeIsStale) {
  auto session = session_with(100);
  auto reserved = reserve_turn(session, 5000);
  ASSERT_TRUE(reserved);
  // No outcome has come yet, so the whole reserve is charged: 100 + 5000 = 5100. The same 5000
  // goes into estimated, which marks it as a reserve and not a booked cost.
  cancel_vidozod_turn(session);
  EXPECT_TRUE(reserved->cancel.raised());
  EXPECT_EQ(session.spent, 5100u);
  EXPECT_EQ(session.estimated, 5000u);
  cancel_vidozod_turn(session);  // idle now: nothing more
  EXPECT_EQ(session.spent, 5100u);

  // The cancel already closed this turn, so the 90,000 is not charged on top of the reserve and
  // the answer is dropped.
  auto late =
      settle_turn(session, reserved->token, ToolRoundAnswer{"", {}, {9, 9, 9}, false}, 90'000);
  EXPECT_FALSE(late.reply);
  EXPECT_EQ(late.error, "已停止");
  EXPECT_EQ(session.spent, 5100u);
  EXPECT_EQ(session.estimated, 5000u);
}

TEST(CompanionBudget, AnOutcomeOfAnEarlierTokenIsStale) {
  auto session = session_with(0);
  auto first = reserve_turn(session, 10);
  cancel_vidozod_turn(session);
  auto second = reserve_turn(session, 10);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->token, 2u);
  // Outcomes are matched by token. Token 1 is no longer the turn in flight, so its 5 is ignored
  // and spent stays at the 10 charged by the cancel.
  EXPECT_EQ(settle_turn(session, first->token, std::unexpected(LlmError::network("x")), 5).error,
            "已停止");
  EXPECT_TRUE(session.turn);  // the second turn runs on
  EXPECT_EQ(session.spent, 10u);
}

TEST(CompanionBudget, AmountsSaturateAndTheLimitRefusesToWrap) {
  auto session = session_with(UINT64_MAX - 1, UINT64_MAX);
  // Put in by hand: with 1 left of the limit, reserve_turn would find 50 over budget.
  session.turn = TurnInFlight{1, 50, {}};
  cancel_vidozod_turn(session);
  EXPECT_EQ(session.spent, UINT64_MAX);

  auto near = session_with(0, UINT64_MAX - kCompanionBudget);
  // One extension adds kCompanionBudget and lands exactly on the maximum, which is allowed. The
  // next would wrap, so it fails and leaves the limit as it was.
  ASSERT_TRUE(extend_vidozod_budget(near));
  EXPECT_EQ(near.limit, UINT64_MAX);
  auto refused = extend_vidozod_budget(near);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "vu预算太大");
  EXPECT_EQ(near.limit, UINT64_MAX);
}

}  // namespace
}  // namespace quillstead::ai::llm::companion_budget_test
