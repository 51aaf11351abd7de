/*
 * Checks which requests a session slot accepts, what ends a session or cancels its request, and
 * how a companion session keeps its budget. The calls change the slot in place, so a test makes
 * them in sequence and reads both the returned values and the slot's fields. The AI session tests
 * pass in their own time points, so the idle limit is reached without waiting. A granted request
 * carries a cancel flag, and a raised flag shows that a later call ended it. The clients are
 * scripted providers or null, since no test here asks a model.
 */
#include "llm/sessions.h"

#include <gtest/gtest.h>

#include <memory>

#include "llm/scripted_provider.h"

namespace quillstead::ai::llm {
namespace {

using std::chrono::seconds;

class SessionsTest : public ::testing::Test {
 protected:
  SessionSlot slot;
  std::chrono::steady_clock::time_point t0 =
      std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  SharedProvider client = std::make_shared<testing::ScriptedProvider>();
  // Members are initialised in the order they are declared, and this call uses the three above it,
  // so it must stay below them.
  std::string id = store_ai_session(slot, Service::DeepSeek, client, t0);

  std::expected<SessionGrant, SessionRefusal> begin(std::string_view request,
                                                    seconds after = seconds(0),
                                                    Service chosen = Service::DeepSeek) {
    return begin_session_request(slot, id, request, chosen, t0 + after);
  }
};

TEST_F(SessionsTest, ARequestIsAcceptedUntilTheSessionHasIdledNineHundredSeconds) {
  auto first = begin("a", seconds(899));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->client.get(), client.get());
  // `false` leaves the session open for more requests; `true` would close it along with this one.
  finish_session_request(slot, id, "a", false, t0 + seconds(899));
  // The finish restarted the clock: 899 s after it still works, 900 s do not.
  ASSERT_TRUE(begin("b", seconds(899 + 899)));
  // `b` never finishes, so the clock runs from its start at 1798 s. 1798 + 900 = 2698 s is
  // refused: the limit itself is already too late.
  EXPECT_EQ(begin("c", seconds(899 + 899 + 900)), std::unexpected(SessionRefusal::Gone));
  EXPECT_FALSE(slot.has_value());
}

TEST_F(SessionsTest, AnotherProviderInTheSettingsClosesTheSessionAndCancelsItsRequest) {
  auto running = begin("a");
  ASSERT_TRUE(running);
  // Only one second has passed, so it is the changed provider and not the idle limit that ends the
  // session.
  EXPECT_EQ(begin("b", seconds(1), Service::OpenAi), std::unexpected(SessionRefusal::Gone));
  EXPECT_TRUE(running->cancel.raised());
  EXPECT_FALSE(slot.has_value());
  EXPECT_EQ(begin("c", seconds(2)), std::unexpected(SessionRefusal::Gone));
}

TEST_F(SessionsTest, ANewRequestCancelsTheRunningOne) {
  auto a = begin("a");
  auto b = begin("b");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->cancel.raised());
  EXPECT_FALSE(b->cancel.raised());
  EXPECT_EQ(slot->running->id, "b");
}

TEST_F(SessionsTest, AStopThatOvertakesItsStartRefusesThatStartOnly) {
  // Nothing runs yet, so the stop is remembered by its request id and refuses `r` when that start
  // arrives.
  stop_session_request(slot, id, "r");
  EXPECT_EQ(begin("r"), std::unexpected(SessionRefusal::AlreadyStopped));
  auto other = begin("r2");
  ASSERT_TRUE(other);
  stop_session_request(slot, id, "r2");
  EXPECT_TRUE(other->cancel.raised());
  EXPECT_FALSE(slot->running.has_value());
}

TEST_F(SessionsTest, CallsForAnotherSessionOrRequestChangeNothing) {
  auto a = begin("a");
  ASSERT_TRUE(a);
  stop_session_request(slot, "other", "a");
  finish_session_request(slot, id, "not-a", true, t0);
  EXPECT_FALSE(a->cancel.raised());
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(slot->running->id, "a");
  // A stop for another session must not be remembered either, or it could refuse a start in this
  // one.
  EXPECT_EQ(slot->stopped_request, std::nullopt);
  EXPECT_EQ(begin_session_request(slot, "other", "b", Service::DeepSeek, t0),
            std::unexpected(SessionRefusal::Gone));
  EXPECT_EQ(slot->running->id, "a");
}

TEST_F(SessionsTest, ALateFinishOfAReplacedOrStoppedRequestChangesNothing) {
  ASSERT_TRUE(begin("a"));
  auto b = begin("b", seconds(10));
  ASSERT_TRUE(b);
  // This finish asks to close the session, yet `a` no longer runs, so `b` keeps both the session
  // and its clock.
  finish_session_request(slot, id, "a", true, t0 + seconds(20));
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(slot->running->id, "b");
  EXPECT_EQ(slot->started_at, t0 + seconds(10));
  EXPECT_FALSE(b->cancel.raised());
  stop_session_request(slot, id, "b");
  finish_session_request(slot, id, "b", true, t0 + seconds(30));
  ASSERT_TRUE(slot.has_value());
  // Neither the stop nor the late finish restarts the clock, which still counts from the start of
  // `b`.
  EXPECT_EQ(slot->started_at, t0 + seconds(10));
}

TEST_F(SessionsTest, AFinishedRequestLeavesItsFlagDownAndCanCloseTheSession) {
  auto a = begin("a");
  ASSERT_TRUE(a);
  finish_session_request(slot, id, "a", true, t0);
  EXPECT_FALSE(a->cancel.raised());
  EXPECT_FALSE(slot.has_value());
}

TEST_F(SessionsTest, ReplacingASessionCancelsItsRequestAndGivesALargerId) {
  auto a = begin("a");
  ASSERT_TRUE(a);
  auto next = store_ai_session(slot, Service::OpenAi, client, t0);
  EXPECT_TRUE(a->cancel.raised());
  // Ids count up by one from 1 (the fixture's session is a fresh process's first under ctest).
  EXPECT_GE(std::stoull(id), 1u);
  EXPECT_EQ(std::stoull(next), std::stoull(id) + 1);
  EXPECT_EQ(begin("b"), std::unexpected(SessionRefusal::Gone));  // the old id is gone
}

TEST(CompanionSession, AnIdleSessionOfTheSameProviderIsKeptWithTheNewClient) {
  VidozodSlot slot;
  SharedProvider first = std::make_shared<testing::ScriptedProvider>();
  SharedProvider second = std::make_shared<testing::ScriptedProvider>();
  VidozodBalance fresh = place_vidozod_session(slot, Service::DeepSeek, first, false);
  EXPECT_EQ(fresh.spent_yuan, 0.0);
  EXPECT_EQ(fresh.estimated_yuan, 0.0);
  EXPECT_EQ(fresh.limit_yuan, 1.0);
  EXPECT_GE(fresh.id, 1u);
  // The slot counts in billionths of a yuan: 250,000,000 is reported as 0.25 and the limit of
  // 2,000,000,000 as 2.0.
  slot->spent = 250'000'000;
  slot->limit = 2'000'000'000;

  VidozodBalance kept = place_vidozod_session(slot, Service::DeepSeek, second, false);
  EXPECT_EQ(kept, (VidozodBalance{fresh.id, 0.25, 0.0, 2.0}));
  EXPECT_EQ(slot->client.get(), second.get());

  // Another provider or a reset starts over with the next id and the budget of one yuan.
  runtime::CancelFlag task;
  // Copies of a flag share their state, so raising the slot's copy shows in the local one.
  slot->task = task;
  VidozodBalance other = place_vidozod_session(slot, Service::OpenAi, first, false);
  EXPECT_EQ(other, (VidozodBalance{fresh.id + 1, 0.0, 0.0, 1.0}));
  EXPECT_TRUE(task.raised());
  // The provider matches this time; the `true` alone forces a new session.
  VidozodBalance reset = place_vidozod_session(slot, Service::OpenAi, first, true);
  EXPECT_EQ(reset.id, fresh.id + 2);
}

TEST(CompanionSession, CancellingATurnChargesItsReserveAndWakesIt) {
  VidozodSlot slot;
  place_vidozod_session(slot, Service::DeepSeek, nullptr, false);
  runtime::CancelFlag signal;
  // Only 5 units are left below the maximum, so adding the reserve of 10 would wrap round to 4
  // without saturation.
  slot->spent = UINT64_MAX - 5;
  slot->turn = TurnInFlight{1, 10, signal};
  cancel_vidozod_turn(*slot);
  EXPECT_TRUE(signal.raised());
  EXPECT_FALSE(slot->turn.has_value());
  EXPECT_EQ(slot->spent, UINT64_MAX);  // saturates
  // The estimate takes the whole reserve, although `spent` could rise by 5 only.
  EXPECT_EQ(slot->estimated, 10u);
  cancel_vidozod_turn(*slot);  // nothing in flight: nothing changes
  EXPECT_EQ(slot->estimated, 10u);
}

}  // namespace
}  // namespace quillstead::ai::llm
