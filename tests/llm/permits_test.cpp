/*
 * Exercises the permits that a passed key check hands out, from issue through redemption, expiry,
 * eviction and revocation. One KeyState carries the queue, the number counter and the latest check
 * through a test, so the order of calls matters: what happens between issue and redemption may
 * remove a permit. Times are passed in as arguments, so expiry is reached without waiting. A
 * successful redemption yields the provider that the check had verified.
 */
#include "llm/permits.h"

#include <gtest/gtest.h>

#include <memory>

#include "llm/scripted_provider.h"
#include "session/book_stop.h"

namespace quillstead::ai::llm {
namespace {

using std::chrono::seconds;

const AiAccess kAccess{"sk-one", "deepseek-flash", Service::DeepSeek, KeySource::Saved};

class PermitsTest : public ::testing::Test {
 protected:
  KeyState state;
  SteadyTime t0 = SteadyTime{} + std::chrono::hours(1);
  BookRef book = std::make_shared<int>(1);
  SharedProvider verified = std::make_shared<testing::ScriptedProvider>();

  // Any status but valid comes without a provider, so such a check carries nothing a permit could
  // hand out.
  KeyCheck check(AiAccess access = kAccess, std::uint8_t status = kStatusValid) {
    return KeyCheck{std::move(access), status == kStatusValid ? verified : nullptr, status};
  }
  std::uint64_t issue(SteadyTime at) {
    auto id = issue_permit(state, check(), book, at);
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }
  // A null `in` stands for the issuing book. Refusals must all carry the same text, whether the
  // permit was spent, expired, evicted or revoked.
  bool redeem(std::uint64_t id, SteadyTime at, const BookRef& in = nullptr,
              std::optional<AiAccess> now_access = kAccess) {
    auto got = redeem_ai_permit(state, id, in ? in : book, now_access, at);
    if (got) {
      EXPECT_EQ(got->get(), verified.get());  // the checked provider, not a new one
      return true;
    }
    EXPECT_EQ(got.error().text(), "请重新打开 AI 整理并验证 API Key");
    return false;
  }
};

TEST_F(PermitsTest, APermitIsSpentByItsFirstRedemption) {
  auto id = issue(t0);
  EXPECT_EQ(id, 1u);
  EXPECT_TRUE(redeem(id, t0 + seconds(10)));
  EXPECT_FALSE(redeem(id, t0 + seconds(11)));
}

// Two permits are needed: redeeming at 899 seconds spends the first, so the limit itself is tried
// on one still unspent.
TEST_F(PermitsTest, APermitLastsJustUnderNineHundredSeconds) {
  auto early = issue(t0);
  auto late = issue(t0);
  EXPECT_TRUE(redeem(early, t0 + seconds(899)));
  EXPECT_FALSE(redeem(late, t0 + seconds(900)));
}

TEST_F(PermitsTest, AnotherBookOrAChangedAccessRefusesAndSpendsThePermit) {
  struct Case {
    const char* what;
    BookRef book;  // null: the issuing book
    std::optional<AiAccess> now;
  };
  // Each row changes one thing against the issuing state. The first holds an equal int in another
  // object, so books must match by identity, not by value.
  const std::vector<Case> cases = {
      {"the book was closed and opened again", std::make_shared<int>(1), kAccess},
      {"no key any more", nullptr, std::nullopt},
      {"another key", nullptr,
       AiAccess{"sk-two", kAccess.model, kAccess.provider, KeySource::Saved}},
      {"another model", nullptr,
       AiAccess{kAccess.api_key, "m2", kAccess.provider, KeySource::Saved}},
      {"another provider", nullptr,
       AiAccess{kAccess.api_key, kAccess.model, Service::OpenAi, KeySource::Saved}},
      {"another key source", nullptr,
       AiAccess{kAccess.api_key, kAccess.model, kAccess.provider, KeySource::Environment}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto id = issue(t0);
    EXPECT_FALSE(redeem(id, t0, c.book, c.now));
    // Gone for the right book and access too, except where the wrong book
    // never found it.
    EXPECT_EQ(redeem(id, t0), c.book != nullptr);
  }
}

TEST_F(PermitsTest, AWrongNumberSpendsNothingButClearsExpiredPermits) {
  auto old = issue(t0);
  auto fresh = issue(t0 + seconds(600));
  // By now `old` is 900 seconds old and `fresh` 300, so the failed lookup of 99 removes just
  // `old`.
  EXPECT_FALSE(redeem(99, t0 + seconds(900)));
  ASSERT_EQ(state.queue.size(), 1u);
  EXPECT_EQ(state.queue.front().id, fresh);
  EXPECT_FALSE(redeem(old, t0 + seconds(901)));
  EXPECT_TRUE(redeem(fresh, t0 + seconds(901)));
}

TEST_F(PermitsTest, TheSeventeenthPermitEvictsTheOldest) {
  std::vector<std::uint64_t> ids;
  // Issued at seconds 0 to 16 and redeemed at 20, none has expired; the first is refused because
  // the queue holds sixteen.
  for (int i = 0; i < 17; ++i) ids.push_back(issue(t0 + seconds(i)));
  EXPECT_FALSE(redeem(ids[0], t0 + seconds(20)));
  for (int i = 1; i < 17; ++i) EXPECT_TRUE(redeem(ids[i], t0 + seconds(20))) << i;
}

TEST_F(PermitsTest, NoPermitWithoutABookOrAVerifiedProvider) {
  EXPECT_EQ(issue_permit(state, check(), nullptr, t0), std::nullopt);
  EXPECT_EQ(issue_permit(state, check(kAccess, kStatusNoBalance), book, t0), std::nullopt);
  EXPECT_TRUE(state.queue.empty());
  EXPECT_EQ(state.permit_counter, 0u);
}

TEST_F(PermitsTest, ARecordedCheckKeepsOnlyPermitsOfItsOwnAccess) {
  const AiAccess other{"sk-two", kAccess.model, kAccess.provider, KeySource::Saved};
  auto same = issue(t0);
  auto stale = issue_permit(state, check(other), book, t0).value();
  record_key_check(state, check());
  EXPECT_EQ(state.check_generation, 1u);
  // Redeemed with its own access, so the refusal shows that recording the check removed the
  // permit, not that the access differed.
  EXPECT_FALSE(redeem(stale, t0, nullptr, other));
  EXPECT_TRUE(redeem(same, t0));

  // An invalid or no-balance result ends every permit, also of the same key.
  for (std::uint8_t status : {kStatusNoBalance, kStatusInvalid}) {
    auto id = issue(t0);
    record_key_check(state, check(kAccess, status));
    EXPECT_FALSE(redeem(id, t0)) << int(status);
  }
  EXPECT_EQ(state.check_generation, 3u);
  EXPECT_EQ(state.last_check->status, kStatusInvalid);
}

TEST_F(PermitsTest, NumbersKeepGrowingAcrossRevocations) {
  EXPECT_EQ(issue(t0), 1u);
  // Revoking drops the permits but leaves the counter alone, so a number from before can't match a
  // permit issued later.
  session::revoke_ai_permits(state);
  auto second = issue(t0);
  EXPECT_EQ(second, 2u);
  session::revoke_ai_permits(state);
  EXPECT_FALSE(redeem(second, t0));
  EXPECT_EQ(issue(t0), 3u);
}

}  // namespace
}  // namespace quillstead::ai::llm
