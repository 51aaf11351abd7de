/*
 * A hold is counted from the moment it is given until its first release, however often it moves
 * between objects. Closing refuses new holds, while a waiter can still see the earlier ones out.
 */
#include "platform/task_count.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quillstead::platform {
namespace {

using namespace std::chrono_literals;

TEST(TaskCount, AHoldCountsOnceWhereverItMoves) {
  TaskCount count;
  auto first = count.hold();
  ASSERT_TRUE(first);
  TaskCount::Hold moved = std::move(first);
  EXPECT_FALSE(first);
  TaskCount::Hold assigned;
  assigned = std::move(moved);
  EXPECT_EQ(count.in_flight(), 1u);
  EXPECT_FALSE(count.wait_idle_for(0ms));
  assigned.release();
  assigned.release();  // a second release is no second count
  EXPECT_EQ(count.in_flight(), 0u);
  EXPECT_TRUE(count.wait_idle_for(0ms));
}

TEST(TaskCount, ClosedCountGivesNoHoldAndWaitsForTheOnesOut) {
  TaskCount count;
  std::vector<std::thread> tasks;
  // hold() runs in the capture, on this thread, so all four are counted before close(); taken
  // inside the tasks, some could come too late.
  for (int i = 0; i < 4; ++i)
    tasks.emplace_back([hold = count.hold()]() mutable {
      std::this_thread::sleep_for(20ms);
      hold.release();
    });
  count.close();
  EXPECT_FALSE(count.hold());
  EXPECT_TRUE(count.wait_idle_for(5s));
  EXPECT_EQ(count.in_flight(), 0u);
  for (auto& t : tasks) t.join();
}

}  // namespace
}  // namespace quillstead::platform
