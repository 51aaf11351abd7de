/*
 * Runs a metered client over a scripted provider and reads back what was booked in the ai_costs
 * table. A test sets the usages, and sometimes the prices, that the inner provider reports, makes
 * calls, and compares day and cost. Folder, connection slot and clock belong to the fixture and
 * are shared by the clients it makes, so moving `now` changes the day of later bookings.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>

#include "ai/llm/metered_client.h"
#include "ai/llm/scripted_provider.h"
#include "ai/llm/tools.h"
#include "support/rows.h"
#include "support/temp_dir.h"

namespace quillstead::ai::llm {
namespace {

using testing::ScriptedProvider;
using testing::TempDir;

// 2026-03-01 00:00:00 UTC.
constexpr std::int64_t kMarchFirst = 1772323200;

class MeteredTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::shared_ptr<MaterialsSlot> slot = std::make_shared<MaterialsSlot>();
  std::int64_t now = kMarchFirst + 3600;
  std::shared_ptr<ScriptedProvider> inner = std::make_shared<ScriptedProvider>();

  SpendMeter meter() {
    // The clock reads `now` through the fixture when it is called, so a change to `now` also
    // reaches clients made earlier. The meter must not outlive the fixture.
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
  // At prices of 40, 2000 and 8000 this is 1000 × 40 + 2000 × 2000 + 500 × 8000 = 8,040,000 for
  // one call.
  inner->reported = {{1000, 2000, 500}};
  auto client = metered();
  CallContext ctx;
  ASSERT_TRUE(client->chat({}, ctx));
  ASSERT_TRUE(client->chat_with_retry({}, ctx));
  auto deltas = std::make_shared<std::function<void(std::string_view)>>([](std::string_view) {});
  ASSERT_TRUE(client->chat_stream({}, deltas, ctx));
  ASSERT_TRUE(client->tool_round({}, ctx));
  // 8,040,000 each, four calls on one local day.
  EXPECT_EQ(rows(), std::vector<std::string>{day_row(now, 4 * 8'040'000)});
}

TEST_F(MeteredTest, NothingIsBookedForAFreeCallAndTheAccountCheckPassesThrough) {
  struct Case {
    const char* what;
    TokenUsage usage;
    PriceTriple prices;
  };
  // A zero on either side of the product makes the cost 0: no tokens at full prices, or tokens at
  // no price.
  for (const Case& c : {Case{"no tokens", {0, 0, 0}, {40, 2000, 8000}},
                        Case{"free prices", {10, 20, 30}, {0, 0, 0}}}) {
    SCOPED_TRACE(c.what);
    inner->reported = {c.usage};
    inner->price = c.prices;
    ASSERT_TRUE(metered()->chat({}, {}));
  }
  // The account check reports a usage here, yet it is never a paid call.
  inner->price = {40, 2000, 8000};
  inner->reported = {{1, 1, 1}};
  inner->failure = LlmError::bad_key();
  auto client = metered();
  EXPECT_EQ(client->check_account({}), std::unexpected(LlmError::bad_key()));
  EXPECT_EQ(client->name(), "DeepSeek");
  EXPECT_EQ(client->prices(), (PriceTriple{40, 2000, 8000}));
  // One check covers both free calls and the account check: had one of them booked a cost, the
  // database file would exist.
  EXPECT_FALSE(std::filesystem::exists(db_file()));
}

TEST_F(MeteredTest, AFailedCallIsHandedBackUnchangedAndWhatItWasChargedIsBooked) {
  // Two answered attempts before the failure, as a retried call reports them.
  inner->reported = {{0, 1000, 0}, {0, 1000, 100}};
  inner->failure = LlmError::rate_limited();
  std::vector<TokenUsage> seen;
  CallContext ctx{{}, [&](const TokenUsage& u) { seen.push_back(u); }};
  EXPECT_EQ(metered()->chat_with_retry({}, ctx), std::unexpected(LlmError::rate_limited()));
  EXPECT_EQ(seen, inner->reported);  // the caller's own sink still sees each usage
  EXPECT_EQ(rows(), std::vector<std::string>{day_row(now, 2'000'000 + 2'000'000 + 800'000)});
}

TEST_F(MeteredTest, ACostPastTheColumnIsStoredAtItsLargestValue) {
  // The product with the price no longer fits 64 bits. The booked value has to stop at 2^63 - 1,
  // the largest integer SQLite can store, rather than wrap round to a small one.
  inner->reported = {{UINT64_MAX, 1, 1}};
  ASSERT_TRUE(metered()->chat({}, {}));
  EXPECT_EQ(rows(), std::vector<std::string>{day_row(now, 9223372036854775807ULL)});
}

TEST_F(MeteredTest, AStoreThatCannotBeOpenedKeepsTheAmountForTheNextBooking) {
  // A plain file where the materials folder should be.
  { std::ofstream(dir.path() / "现实素材") << "x"; }
  inner->reported = {{0, 1000, 0}};
  ::testing::internal::CaptureStderr();
  auto answered = metered()->chat({}, {});
  std::string err = ::testing::internal::GetCapturedStderr();
  // A booking that fails must not cost the caller the answer: the call succeeds, and the trouble
  // shows only on stderr.
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->text, "好");
  EXPECT_TRUE(err.starts_with("记录 AI 费用失败：")) << err;
  EXPECT_TRUE(err.ends_with("\n"));

  std::filesystem::remove(dir.path() / "现实素材");
  now += 86400;  // the next booking comes a day later
  // This is a new client, so the unbooked amount has to be kept somewhere that outlasts the first
  // one.
  ASSERT_TRUE(metered()->chat({}, {}));
  // The kept amount is booked under the day it was spent, not the day it could be written, hence
  // two rows instead of one of 4,000,000.
  EXPECT_EQ(rows(),
            (std::vector<std::string>{day_row(now - 86400, 2'000'000), day_row(now, 2'000'000)}));
}

TEST_F(MeteredTest, ANewRowBeginsAtLocalMidnightWhileUtcIsStillOnThePreviousDate) {
  const char* old = std::getenv("TZ");
  // Copied, because the pointer from getenv may no longer hold the old value once setenv runs. In
  // the POSIX form set next, a negative offset means east of UTC.
  std::string saved = old ? old : "";
  ::setenv("TZ", "CST-8", 1);  // UTC+8, no summer time
  ::tzset();
  inner->reported = {{0, 0, 1}};
  // 16 hours after midnight UTC is midnight at UTC+8, so one second less is the last second of the
  // local day.
  now = kMarchFirst + 16 * 3600 - 1;  // 23:59:59 local, 15:59:59 UTC
  ASSERT_TRUE(metered()->chat({}, {}));
  now += 1;  // 00:00:00 local, 16:00:00 UTC: still 1 March in UTC
  ASSERT_TRUE(metered()->chat({}, {}));
  auto got = rows();
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  // 1772323200 / 86400 = 20513, so the expected rows are 20513 and 20514, each with one token at
  // 8000.
  const std::int64_t utc_day = kMarchFirst / 86400;
  EXPECT_EQ(got, (std::vector<std::string>{std::to_string(utc_day) + "|8000",
                                           std::to_string(utc_day + 1) + "|8000"}));
}

}  // namespace
}  // namespace quillstead::ai::llm
