#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <memory>

#include "llm/metered_client.h"
#include "llm/scripted_provider.h"
#include "llm/tools.h"
#include "materials/spend_record.h"
#include "support/rows.h"
#include "support/temp_dir.h"

namespace quillstead::ai::llm {
namespace {

using testing::ScriptedProvider;
using testing::TempDir;

// 2026-03-01 00:00:00 UTC.
constexpr std::int64_t kMarchFirst = 1772323200;

// A request that may cost what the scripted usages below report: 3,000 bytes
// of prompt, 1,000 output tokens.
ChatRequest paid_request() { return ChatRequest{"", std::string(3000, 'x'), std::nullopt, 1000}; }
ToolRound paid_round() {
  ToolRound round;
  round.messages = {UserMessage{std::string(3000, 'x')}};
  round.max_tokens = 1000;
  return round;
}

class MeteredTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::shared_ptr<MaterialsSlot> slot = std::make_shared<MaterialsSlot>();
  std::int64_t now = kMarchFirst + 3600;
  std::shared_ptr<ScriptedProvider> inner = std::make_shared<ScriptedProvider>();

  SpendMeter meter() {
    return SpendMeter{dir.path(), slot, [this] { return now; }};
  }
  SharedProvider metered() { return new_metered_client(meter(), inner); }
  std::filesystem::path db_file() const { return dir.path() / "现实素材" / "materials.db"; }
  std::vector<std::string> rows() {
    slot->value.reset();  // the reader sees the file, not our connection
    return testing::rows_of(db_file(), "SELECT day, cost FROM ai_costs ORDER BY day");
  }
  std::string day_row(std::int64_t unix_seconds, std::uint64_t cost) {
    return std::to_string(materials::local_day_number(unix_seconds)) + "|" + std::to_string(cost);
  }
};

TEST_F(MeteredTest, BooksTheCostOfEveryPaidOperationIntoOneRowPerDay) {
  inner->reported = {{1000, 2000, 500}};
  auto client = metered();
  CallContext ctx;
  ASSERT_TRUE(client->chat(paid_request(), ctx));
  ASSERT_TRUE(client->chat_with_retry(paid_request(), ctx));
  auto deltas = std::make_shared<std::function<void(std::string_view)>>([](std::string_view) {});
  ASSERT_TRUE(client->chat_stream(paid_request(), deltas, ctx));
  ASSERT_TRUE(client->tool_round(paid_round(), ctx));
  // 8,040,000 each, four calls on one local day.
  EXPECT_EQ(rows(), std::vector<std::string>{day_row(now, 4 * 8'040'000)});
}

TEST_F(MeteredTest, NothingIsBookedForAFreeCallAndTheAccountCheckPassesThrough) {
  struct Case {
    const char* what;
    TokenUsage usage;
    PriceTriple prices;
  };
  for (const Case& c : {Case{"no tokens", {0, 0, 0}, {40, 2000, 8000}},
                        Case{"free prices", {10, 20, 30}, {0, 0, 0}}}) {
    SCOPED_TRACE(c.what);
    inner->reported = {c.usage};
    inner->price = c.prices;
    ASSERT_TRUE(metered()->chat(paid_request(), {}));
  }
  // The account check reports a usage here, yet it is never a paid call.
  inner->price = {40, 2000, 8000};
  inner->reported = {{1, 1, 1}};
  inner->failure = LlmError::bad_key();
  auto client = metered();
  EXPECT_EQ(client->check_account({}), std::unexpected(LlmError::bad_key()));
  EXPECT_EQ(client->name(), "DeepSeek");
  EXPECT_EQ(client->prices(), (PriceTriple{40, 2000, 8000}));
  EXPECT_EQ(rows(), std::vector<std::string>{});
}

TEST_F(MeteredTest, AFailedCallIsHandedBackUnchangedAndWhatItWasChargedIsBooked) {
  // Two answered attempts before the failure, as a retried call reports them.
  inner->reported = {{0, 1000, 0}, {0, 1000, 100}};
  inner->failure = LlmError::rate_limited();
  std::vector<TokenUsage> seen;
  CallContext ctx{{}, [&](const TokenUsage& u) { seen.push_back(u); }};
  EXPECT_EQ(metered()->chat_with_retry(paid_request(), ctx),
            std::unexpected(LlmError::rate_limited()));
  EXPECT_EQ(seen, inner->reported);  // the caller's own sink still sees each usage
  EXPECT_EQ(rows(), std::vector<std::string>{day_row(now, 2'000'000 + 2'000'000 + 800'000)});
}

TEST_F(MeteredTest, AHeldBookingWaitsForItsReleaseAndTheCallerSeesWhatWasBooked) {
  inner->reported = {{0, 1000, 100}};  // 2,800,000 a call
  auto hold = std::make_shared<SpendHold>();
  UsageTally seen;
  CallContext ctx{{}, seen.sink(), hold};
  ASSERT_TRUE(metered()->chat(paid_request(), ctx));
  ASSERT_TRUE(metered()->chat_with_retry(paid_request(), ctx));
  EXPECT_EQ(hold->held(), 2u * 2'800'000);
  EXPECT_EQ(seen.total(), (TokenUsage{0, 2000, 200}));
  EXPECT_EQ(rows(), std::vector<std::string>{});
  hold->release();
  EXPECT_EQ(rows(), std::vector<std::string>{day_row(now, 2 * 2'800'000)});
  // What comes in after a release waits for the next one, or for the last
  // holder to let go.
  ASSERT_TRUE(metered()->chat(paid_request(), ctx));
  ctx.hold.reset();
  hold.reset();
  EXPECT_EQ(rows(), std::vector<std::string>{day_row(now, 3 * 2'800'000)});
}

TEST_F(MeteredTest, ARunsCeilingCutsWhatItsCallsBookAndAnEstimateCountsAgainstItToo) {
  // 8,040,000 a call against a ceiling of 10,000,000: the second call books
  // only what is left, the third nothing; the estimate of a cut stream too.
  inner->reported = {{1000, 2000, 500}};
  auto ceiling = std::make_shared<SpendCeiling>(10'000'000);
  CallContext ctx;
  ctx.ceiling = ceiling;
  ASSERT_TRUE(metered()->chat(paid_request(), ctx));
  ASSERT_TRUE(metered()->chat(paid_request(), ctx));
  ASSERT_TRUE(metered()->chat(paid_request(), ctx));
  EXPECT_EQ(ceiling->booked(), 10'000'000u);
  EXPECT_TRUE(ceiling->reached());
  EXPECT_EQ(rows(), std::vector<std::string>{day_row(now, 10'000'000)});

  auto estimate = std::make_shared<SpendCeiling>(1'000'000);
  CallContext cut;
  cut.ceiling = estimate;
  inner->reported = {};
  inner->text = std::string(600, 'y');
  inner->failure = LlmError::network("cut");
  auto deltas = std::make_shared<std::function<void(std::string_view)>>([](std::string_view) {});
  EXPECT_FALSE(metered()->chat_stream(paid_request(), deltas, cut));
  EXPECT_EQ(estimate->booked(), 1'000'000u);  // 3,000 × 2,000 + 600 × 8,000 would be more
  EXPECT_EQ(rows(), std::vector<std::string>{day_row(now, 11'000'000)});
}

TEST_F(MeteredTest, ACostPastTheColumnStaysAtItsLargestIntegerWhateverIsAdded) {
  // Prices no service has, so a plausible usage costs more than 2^64 - 1.
  inner->price = {UINT64_MAX, UINT64_MAX, UINT64_MAX};
  inner->reported = {{1, 1, 1}};
  ASSERT_TRUE(metered()->chat(paid_request(), {}));
  ASSERT_TRUE(metered()->chat(paid_request(), {}));
  slot->value.reset();
  const auto stored = testing::rows_of(db_file(), "SELECT typeof(cost), cost FROM ai_costs");
  EXPECT_EQ(stored, std::vector<std::string>{"integer|9223372036854775807"});
  auto record = materials::read_spend_record(dir.path() / "现实素材");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->cost, std::numeric_limits<std::int64_t>::max());
}

TEST_F(MeteredTest, NoPaidCallStartsWhileItsCostCannotBeBooked) {
  // A plain file where the materials folder should be.
  { std::ofstream(dir.path() / "现实素材") << "x"; }
  inner->reported = {{0, 1000, 0}};
  auto client = metered();
  auto deltas = std::make_shared<std::function<void(std::string_view)>>([](std::string_view) {});
  const std::vector<LlmResult<ChatAnswer>> refused = {
      client->chat(paid_request(), {}), client->chat_with_retry(paid_request(), {}),
      client->chat_stream(paid_request(), deltas, {})};
  for (const auto& r : refused) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), LlmError::Kind::Unmetered);
    EXPECT_TRUE(r.error().detail().starts_with("无法记录今天的 AI 费用：读写现实素材库时出错："))
        << r.error().detail();
    EXPECT_TRUE(r.error().detail().ends_with("，暂停付费调用")) << r.error().detail();
  }
  EXPECT_FALSE(client->tool_round(paid_round(), {}));
  EXPECT_EQ(inner->calls, 0);  // no service was asked

  // Once the folder can be made, calls go and are booked again.
  std::filesystem::remove(dir.path() / "现实素材");
  ASSERT_TRUE(client->chat(paid_request(), {}));
  EXPECT_EQ(rows(), std::vector<std::string>{day_row(now, 2'000'000)});
}

TEST_F(MeteredTest, AStoreOpenedAheadIsTheOneTheFirstCallBooksInto) {
  open_spend_store_ahead(meter());
  ASSERT_TRUE(slot->value);
  EXPECT_TRUE(std::filesystem::exists(db_file()));
  const materials::MaterialsDb* opened = slot->value.get();
  inner->reported = {{0, 1000, 0}};
  ASSERT_TRUE(metered()->chat(paid_request(), {}));
  EXPECT_EQ(slot->value.get(), opened);
  EXPECT_EQ(rows(), std::vector<std::string>{day_row(now, 2'000'000)});
}

TEST_F(MeteredTest, AStoreThatCannotOpenAheadLeavesTheFirstCallToRefuse) {
  { std::ofstream(dir.path() / "现实素材") << "x"; }
  open_spend_store_ahead(meter());
  EXPECT_FALSE(slot->value);
  auto refused = metered()->chat(paid_request(), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), LlmError::Kind::Unmetered);
  EXPECT_EQ(inner->calls, 0);

  // Without the state nothing is opened ahead either.
  std::filesystem::remove(dir.path() / "现实素材");
  const SpendMeter orphaned = meter();
  slot.reset();
  open_spend_store_ahead(orphaned);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "现实素材"));
}

TEST_F(MeteredTest, ABookingThatFailsIsKeptAndHoldsBackTheNextCallUntilTheFileTakesIt) {
  ASSERT_TRUE(metered()->chat(paid_request(), {}));  // opens the store, books nothing
  auto other = db::Connection::open(db_file(), db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other.has_value());
  slot->value->conn.set_busy_timeout(0);
  inner->reported = {{0, 1000, 0}};
  // Another writer takes the file while the call is out.
  inner->on_call = [&] { ASSERT_TRUE(other->exec("BEGIN IMMEDIATE")); };
  ::testing::internal::CaptureStderr();
  auto answered = metered()->chat(paid_request(), {});
  std::string err = ::testing::internal::GetCapturedStderr();
  inner->on_call = nullptr;
  ASSERT_TRUE(answered);  // the answer still reaches the caller
  EXPECT_TRUE(err.starts_with("记录 AI 费用失败：")) << err;
  // The record beside the store already holds the day's figure.
  EXPECT_EQ(materials::read_spend_record(dir.path() / "现实素材"),
            (materials::SpendRecord{materials::local_day_number(now), 2'000'000}));
  auto held = metered()->chat(paid_request(), {});
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().kind(), LlmError::Kind::Unmetered);
  EXPECT_EQ(inner->calls, 2);

  ASSERT_TRUE(other->exec("ROLLBACK"));
  ASSERT_TRUE(metered()->chat(paid_request(), {}));
  EXPECT_EQ(rows(), std::vector<std::string>{day_row(now, 4'000'000)});
}

TEST_F(MeteredTest, ANewRowBeginsAtLocalMidnightWhileUtcIsStillOnThePreviousDate) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  ::setenv("TZ", "CST-8", 1);  // UTC+8, no summer time
  ::tzset();
  inner->reported = {{0, 0, 1}};
  now = kMarchFirst + 16 * 3600 - 1;  // 23:59:59 local, 15:59:59 UTC
  ASSERT_TRUE(metered()->chat(paid_request(), {}));
  now += 1;  // 00:00:00 local, 16:00:00 UTC: still 1 March in UTC
  ASSERT_TRUE(metered()->chat(paid_request(), {}));
  auto got = rows();
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  const std::int64_t utc_day = kMarchFirst / 86400;
  EXPECT_EQ(got, (std::vector<std::string>{std::to_string(utc_day) + "|8000",
                                           std::to_string(utc_day + 1) + "|8000"}));
}

}  // namespace
}  // namespace quillstead::ai::llm
