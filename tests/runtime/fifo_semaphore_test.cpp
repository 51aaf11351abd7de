/*
 * Checks with real threads that a semaphore hands its permits to waiters in queue order and that a
 * watch channel wakes its receivers. The semaphore tests take permits with acquire, use the number
 * of waiters to know when a thread has queued, and give permits back by destroying them. Joining a
 * thread comes before reading what it wrote, so the results need no further locking. The channel
 * test ends a wait in three ways: by a sent value, by the sender going away and by a stop request.
 */
#include "runtime/fifo_semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/watch.h"

namespace quillstead::runtime {
namespace fifo_semaphore_test {
namespace {

using namespace std::chrono_literals;

// Waits until `sem` has `n` waiters queued.
void until_waiting(const FifoSemaphore& sem, std::size_t n) {
  while (sem.waiting() != n) std::this_thread::sleep_for(1ms);
}

TEST(FifoSemaphore, NeverMoreHoldersThanPermitsAndEveryoneGetsOne) {
  FifoSemaphore sem(3);
  std::atomic<int> holding = 0;
  std::atomic<int> most = 0;
  std::atomic<int> done = 0;
  std::vector<std::jthread> tasks;
  for (int i = 0; i < 7; ++i)
    tasks.emplace_back([&] {
      auto permit = sem.acquire();
      ASSERT_TRUE(permit);
      const int now = ++holding;
      int seen = most.load();
      // Raises the recorded maximum without a lock. A failed exchange reloads seen, so a thread
      // holding 2 gives up once another has stored 3, and a lower count never overwrites a higher
      // one.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(5ms);
      --holding;
      ++done;
    });
  // Destroying a jthread joins it, so the counters are final when they are read below.
  tasks.clear();
  EXPECT_EQ(done, 7);
  EXPECT_LE(most, 3);
  EXPECT_EQ(sem.available(), 3u);
}

TEST(FifoSemaphore, WaitersAreServedInTheOrderTheyBeganToWait) {
  FifoSemaphore sem(1);
  auto held = sem.acquire();
  std::mutex m;
  std::vector<int> order;
  std::vector<std::jthread> tasks;
  for (int i = 0; i < 4; ++i) {
    tasks.emplace_back([&, i] {
      auto permit = sem.acquire();
      std::lock_guard lock(m);
      order.push_back(i);
    });
    // The next thread starts once this one is queued. Without the wait the scheduler would choose
    // the queue order and the expected 0, 1, 2, 3 would mean nothing.
    until_waiting(sem, static_cast<std::size_t>(i) + 1);
  }
  held.reset();
  tasks.clear();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(FifoSemaphore, AStoppedWaiterLeavesTheQueueAndTheNextGoesOn) {
  FifoSemaphore sem(1);
  auto held = sem.acquire();
  std::stop_source first_stop;
  // Stays empty until the thread has stored its result, which tells a refused permit from a thread
  // that never got that far.
  std::optional<bool> first_got;
  std::jthread first([&] { first_got = sem.acquire(first_stop.get_token()).has_value(); });
  until_waiting(sem, 1);
  std::atomic<bool> second_got = false;
  std::jthread second([&] { second_got = sem.acquire().has_value(); });
  until_waiting(sem, 2);
  first_stop.request_stop();
  // The permit is still held here, so the stop request alone can have ended this wait.
  first.join();
  EXPECT_EQ(first_got, false);
  held.reset();
  second.join();
  EXPECT_TRUE(second_got);
}

TEST(FifoSemaphore, ADroppedHolderGivesItsPermitBack) {
  FifoSemaphore sem(2);
  {
    auto a = sem.acquire();
    auto b = sem.acquire();
    EXPECT_EQ(sem.available(), 0u);
    FifoSemaphore::Permit moved = std::move(*a);
    // Destroying the moved-from permit must give nothing back; otherwise one permit would return
    // twice and available would read 1 here.
    a.reset();
    EXPECT_EQ(sem.available(), 0u);
  }
  EXPECT_EQ(sem.available(), 2u);
}

TEST(WatchChannel, ReceiversSeeTheLatestValueAndWakeOnSendOrClose) {
  auto [tx, rx] = watch_channel(false);
  EXPECT_FALSE(rx.borrow());
  std::jthread waiter([rx = rx] { EXPECT_TRUE(rx.wait_for([](bool v) { return v; }, {})); });
  tx.send(true);
  waiter.join();
  EXPECT_TRUE(rx.borrow());
  EXPECT_TRUE(tx.subscribe().borrow());

  auto [tx2, rx2] = watch_channel(false);
  std::jthread closed([rx2 = rx2] {
    // A closed channel also ends the wait with true, although the predicate never held. A receiver
    // has to look at closed or at the value to know which happened.
    EXPECT_TRUE(rx2.wait_for([](bool v) { return v; }, {}));
    EXPECT_TRUE(rx2.closed());
    EXPECT_FALSE(rx2.borrow());
  });
  // Assigning an empty sender drops the old one, and that closes the channel.
  tx2 = WatchSender<bool>();
  closed.join();

  auto [tx3, rx3] = watch_channel(false);
  std::stop_source stop;
  std::jthread stopped(
      [&, rx3 = rx3] { EXPECT_FALSE(rx3.wait_for([](bool v) { return v; }, stop.get_token())); });
  // The sender tx3 is still alive, so the wait ends through the stop token and returns false.
  stop.request_stop();
  stopped.join();
}

}  // namespace
}  // namespace fifo_semaphore_test
}  // namespace quillstead::runtime
