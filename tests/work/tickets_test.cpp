/*
 * Checks a bounded queue of numbered tickets, with times passed in by the tests so that nothing
 * waits on a real clock. Issuing adds a record at the back and returns its id; finding turns an id
 * into an index, which take and at then use. An index is therefore only good until the queue
 * changes, while an id stays with its ticket. Tickets leave by being taken, by age at a later
 * issue, or to make room.
 */
#include "work/tickets.h"

#include <gtest/gtest.h>

#include <string>

namespace quillstead::work {
namespace tickets_test {
namespace {

using namespace std::chrono_literals;

// One hour past the clock's epoch, so the case 2000 seconds earlier still lies after it.
const TicketClock::time_point t0{std::chrono::hours(1)};

// The age is cut to whole seconds before it is compared with 900: 899.999 s counts as 899 and is
// fresh, 900 s is not. A negative age counts as fresh.
TEST(TicketFreshness, CountsWholeSecondsAndTrustsNoBackwardClock) {
  const struct {
    TicketClock::duration age;
    bool fresh;
  } cases[] = {
      {0s, true},    {899s, true}, {899s + 999ms, true}, {900s, false},
      {901s, false}, {-5s, true},  {-2000s, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ticket_fresh(t0, t0 + c.age), c.fresh)
        << std::chrono::duration_cast<std::chrono::milliseconds>(c.age).count();
}

// With room for 32, the 33rd issue drops id 1, so id 2 moves to index 0 and id 33 sits at index
// 31.
TEST(TicketQueue, IdsGrowByOneAndTheOldestMakesRoom) {
  TicketQueue<std::string> queue(32);
  for (int i = 1; i <= 33; ++i)
    EXPECT_EQ(queue.issue("t" + std::to_string(i), t0), static_cast<std::uint64_t>(i));
  EXPECT_EQ(queue.size(), 32u);
  EXPECT_FALSE(queue.find(1, t0));
  ASSERT_TRUE(queue.find(2, t0));
  EXPECT_EQ(*queue.find(2, t0), 0u);
  EXPECT_EQ(queue.find(33, t0), 31u);
}

TEST(TicketQueue, AnOldTicketIsRefusedAndGoneAtTheNextIssue) {
  TicketQueue<std::string> queue(32);
  const auto old = queue.issue("old", t0);
  const auto young = queue.issue("young", t0 + 100s);
  EXPECT_TRUE(queue.find(old, t0 + 899s));
  // Refused at 900 seconds even though nothing was issued since.
  EXPECT_FALSE(queue.find(old, t0 + 900s));
  // Finding does not remove the aged ticket; the next issue does, so one leaves, one enters and
  // the size stays 2.
  EXPECT_EQ(queue.size(), 2u);
  const auto next = queue.issue("next", t0 + 900s);
  EXPECT_EQ(next, 3u);
  EXPECT_EQ(queue.size(), 2u);
  ASSERT_TRUE(queue.at(0));
  EXPECT_EQ(queue.at(0)->id, young);
}

TEST(TicketQueue, ATakenTicketServesOnceAndMatchingIsTheCallers) {
  TicketQueue<std::string> queue(4);
  const auto a = queue.issue("a", t0);
  const auto b = queue.issue("b", t0);
  const auto is = [](std::string want) {
    return [want](const std::string& r) { return r == want; };
  };
  // The id exists, but its record fails the caller's test, so the ticket counts as not found.
  EXPECT_FALSE(queue.find(a, t0, is("b")));
  auto found = queue.find(b, t0, is("b"));
  ASSERT_TRUE(found);
  EXPECT_EQ(queue.take(*found), "b");
  EXPECT_FALSE(queue.find(b, t0));
  EXPECT_TRUE(queue.find(a, t0));
  // A failed look changes nothing, the counter included.
  EXPECT_EQ(queue.counter(), 2u);
}

TEST(TicketQueue, WithoutALifetimeTicketsNeverAge) {
  TicketQueue<int> queue(1, std::nullopt);
  // The caller chooses the id here, and with room for one ticket the second issue pushes out the
  // first whatever its age.
  const auto id = queue.issue_as(77, 5, t0);
  EXPECT_EQ(id, 77u);
  EXPECT_TRUE(queue.find(77, t0 + 100000s));
  queue.issue_as(78, 6, t0);
  EXPECT_FALSE(queue.find(77, t0));
  ASSERT_TRUE(queue.newest());
  EXPECT_EQ(queue.newest()->record, 6);
}

}  // namespace
}  // namespace tickets_test
}  // namespace quillstead::work
