// Work handed out while it is found: every piece given runs once, a piece
// may wait on what the feed finds later, and a throw from the feed or from
// a piece reaches the caller once all stopped.
#include "runtime/fed_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quillstead::runtime {
namespace fed_threads_test {
namespace {

TEST(FedThreads, RunsEveryGivenPieceOnce) {
  for (const std::size_t count : {0u, 1u, 4u, 5u, 9u, 300u}) {
    std::vector<std::atomic<int>> runs(count);
    run_as_fed(
        [&](const auto& give) {
          // Every other piece given, then the rest: the order is the feed's.
          for (std::size_t k = 0; k < count; k += 2) give(k);
          for (std::size_t k = 1; k < count; k += 2) give(k);
        },
        [&](std::size_t k) { ++runs[k]; });
    for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(runs[k], 1) << count << " " << k;
  }
}

// The first piece runs while the feed still waits on it, and one that
// waits for the feed to get further does not stop it.
TEST(FedThreads, PiecesRunWhileTheFeedGoesOn) {
  std::mutex mutex;
  std::condition_variable changed;
  bool first_done = false;
  bool beside = false;
  std::size_t fed = 0;
  constexpr std::size_t kCount = 20;
  std::vector<std::size_t> seen(kCount);
  run_as_fed(
      [&](const auto& give) {
        give(0);
        {
          std::unique_lock lock(mutex);
          beside = changed.wait_for(lock, std::chrono::seconds(20), [&] { return first_done; });
        }
        for (std::size_t k = 1; k < kCount; ++k) {
          give(k);
          {
            const std::scoped_lock lock(mutex);
            fed = k + 1;
          }
          changed.notify_all();
        }
      },
      [&](std::size_t k) {
        std::unique_lock lock(mutex);
        if (k == 0) {
          first_done = true;
          changed.notify_all();
        }
        changed.wait(lock, [&] { return fed == kCount || fed > k; });
        seen[k] = fed;
      });
  EXPECT_TRUE(beside);
  for (std::size_t k = 1; k < kCount; ++k) EXPECT_GT(seen[k], k);
}

TEST(FedThreads, AThrowingPieceIsThrownToTheCaller) {
  std::atomic<int> ran{0};
  EXPECT_THROW(run_as_fed(
                   [](const auto& give) {
                     for (std::size_t k = 0; k < 300; ++k) give(k);
                   },
                   [&](std::size_t k) {
                     ++ran;
                     if (k == 5) throw std::runtime_error("piece 5");
                   }),
               std::runtime_error);
  EXPECT_GE(ran, 6);
}

TEST(FedThreads, AThrowingFeedIsThrownOnceThePiecesStopped) {
  std::atomic<int> ran{0};
  EXPECT_THROW(run_as_fed(
                   [](const auto& give) {
                     for (std::size_t k = 0; k < 10; ++k) give(k);
                     throw std::logic_error("feed");
                   },
                   [&](std::size_t) { ++ran; }),
               std::logic_error);
  EXPECT_LE(ran, 10);
}

}  // namespace
}  // namespace fed_threads_test
}  // namespace quillstead::runtime
