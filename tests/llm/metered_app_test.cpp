// The metered client and permit redemption inside the running application:
// what a paid call books is what the settings page's spend command reads.
#include <gtest/gtest.h>

#include "llm/permits.h"
#include "llm/scripted_provider.h"
#include "session/ai_metering.h"
#include "session/book_stop.h"
#include "support/busy_timeout.h"
#include "support/running_app.h"

namespace quillstead::session {
namespace {

using ai::llm::TokenUsage;

// 1,000 cache-hit, 2,000 cache-miss and 500 output tokens at DeepSeek's
// prices: 8,040,000 billionths of a yuan a call.
constexpr std::int64_t kCallCost = 8'040'000;
// A request that may cost that much.
ai::llm::ChatRequest paid_request() {
  return ai::llm::ChatRequest{"", std::string(3000, 'x'), std::nullopt, 1000};
}
std::shared_ptr<testing::ScriptedProvider> paid_provider() {
  auto inner = std::make_shared<testing::ScriptedProvider>();
  inner->reported = {{1000, 2000, 500}};
  return inner;
}

// Today's spend as the settings page reads it.
std::int64_t spend_today(testing::RunningApp& app) {
  auto a = app.call("main", "ai_spend_today");
  EXPECT_TRUE(a.ok) << a.value;
  return a.ok ? a.value.get<std::int64_t>() : -1;
}

TEST(MeteredApp, APaidCallGrowsTodaysSpendAsTheSettingsPageReadsIt) {
  testing::RunningApp app;
  EXPECT_EQ(spend_today(app), 0);
  auto inner = paid_provider();
  auto client = new_metered_client(app.shell(), inner);
  ASSERT_TRUE(client->chat(paid_request(), {}));
  EXPECT_EQ(spend_today(app), kCallCost);

  // A failed call still books what the service charged for it.
  inner->failure = ai::llm::LlmError::bad_reply("cut");
  EXPECT_FALSE(client->chat_with_retry(paid_request(), {}));
  EXPECT_EQ(spend_today(app), 2 * kCallCost);
}

TEST(MeteredApp, TodaysSpendShowsWhatAFailedBookingKeepsWaiting) {
  testing::ShortBusyTimeout short_wait;
  testing::RunningApp app;
  ASSERT_EQ(spend_today(app), 0);  // the file now exists
  const auto file = app.shell().folders().config / "现实素材" / "materials.db";
  auto other = db::Connection::open(file, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other.has_value());
  auto inner = paid_provider();
  // A second writer takes the file while the call is out: the booking's
  // write fails, readers still read.
  inner->on_call = [&] { ASSERT_TRUE(other->exec("BEGIN IMMEDIATE")); };
  auto client = new_metered_client(app.shell(), inner);
  ASSERT_TRUE(client->chat(paid_request(), {}));
  inner->on_call = nullptr;
  EXPECT_EQ(spend_today(app), kCallCost);

  ASSERT_TRUE(other->exec("ROLLBACK"));
  ASSERT_TRUE(client->chat(paid_request(), {}));  // the waiting figure goes in first
  EXPECT_EQ(spend_today(app), 2 * kCallCost);
  EXPECT_EQ(db::query_int64(*other, "SELECT sum(cost) FROM ai_costs")->value_or(-1), 2 * kCallCost);
}

TEST(MeteredApp, AClientDoesNotKeepTheStateThatHoldsIt) {
  testing::RunningApp app;
  std::shared_ptr<AppState> state = app.shell().try_state<AppState>();
  ASSERT_TRUE(state);
  const long before = state.use_count();
  auto client = new_metered_client(app.shell(), paid_provider());
  // A session in the open book holds its client: owning the state back would
  // keep both alive for good.
  EXPECT_EQ(state.use_count(), before);
}

TEST(MeteredApp, NoCallStartsOnceTheStateIsGone) {
  testing::TempDir dir;
  auto slot = std::make_shared<ai::llm::MaterialsSlot>();
  auto inner = paid_provider();
  auto client = ai::llm::new_metered_client(ai::llm::SpendMeter{dir.path(), slot, {}}, inner);
  slot.reset();
  auto refused = client->chat(paid_request(), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ai::llm::LlmError::Kind::Unmetered);
  EXPECT_EQ(inner->calls, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "现实素材"));
}

TEST(MeteredApp, APermitIsRedeemedOnlyForTheBookOpenWhenItWasIssued) {
  AppState state;
  work::OpenBook first, reopened;
  first.token = work::new_book_token();
  reopened.token = work::new_book_token();
  const ai::llm::AiAccess access{"sk-a", "deepseek-flash", ai::llm::Service::DeepSeek,
                                 ai::llm::KeySource::Saved};
  auto verified = std::make_shared<testing::ScriptedProvider>();
  std::uint64_t a = 0, b = 0;
  {
    std::lock_guard lock(state.ai_permits.mutex);
    ai::llm::KeyCheck check{access, verified, ai::llm::kStatusValid};
    auto now = std::chrono::steady_clock::now();
    a = ai::llm::issue_permit(state.ai_permits.value, check, first.token, now).value();
  }
  // Another opening never finds it; the switch of books revokes it anyway.
  EXPECT_FALSE(redeem_ai_permit(state, a, reopened, access));
  revoke_ai_permits(state.ai_permits.value);
  EXPECT_FALSE(redeem_ai_permit(state, a, first, access));
  {
    std::lock_guard lock(state.ai_permits.mutex);
    ai::llm::KeyCheck check{access, verified, ai::llm::kStatusValid};
    b = ai::llm::issue_permit(state.ai_permits.value, check, first.token,
                              std::chrono::steady_clock::now())
            .value();
  }
  auto got = redeem_ai_permit(state, b, first, access);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->get(), verified.get());
  auto again = redeem_ai_permit(state, b, first, access);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "请重新打开 AI 整理并验证 API Key");
}

}  // namespace
}  // namespace quillstead::session
