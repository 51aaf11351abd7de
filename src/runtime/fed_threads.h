// Work handed to a few threads as it is found, for pieces that are pure
// functions of their inputs and become ready one by one while this thread
// reads the rest.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quillstead::runtime {

// Runs `feed(give)` on this thread; every k it hands to `give(k)` is run as
// `work(k)` on a helper thread, helpers started as pieces come (fewer than
// four pieces a thread are not worth one). Once the feed returns this thread
// takes its share of what is left. The feed's exception, else the first
// exception any run threw, is thrown here once all stopped; without helpers
// this thread runs every piece itself.
template <class Feed, class Work>
void run_as_fed(Feed feed, Work work) {
  constexpr std::size_t kMostHelpers = 3;
  constexpr std::size_t kLeastPerThread = 4;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::size_t> queue;
  bool closed = false;
  bool failed = false;
  std::exception_ptr first_failure;
  const auto fail = [&](std::exception_ptr e) {
    const std::scoped_lock lock(mutex);
    if (!first_failure) first_failure = std::move(e);
    failed = true;
    queue.clear();
  };
  const auto share = [&] {
    try {
      for (;;) {
        std::size_t k = 0;
        {
          std::unique_lock lock(mutex);
          ready.wait(lock, [&] { return failed || closed || !queue.empty(); });
          if (failed || queue.empty()) return;
          k = queue.front();
          queue.pop_front();
        }
        work(k);
      }
    } catch (...) {
      fail(std::current_exception());
      ready.notify_all();
    }
  };
  std::exception_ptr fed_failure;
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(kMostHelpers);
    std::size_t given = 0;
    bool can_start = std::thread::hardware_concurrency() > 1;
    const auto give = [&](std::size_t k) {
      {
        const std::scoped_lock lock(mutex);
        if (failed) return;
        queue.push_back(k);
      }
      ready.notify_one();
      if (can_start && helpers.size() < kMostHelpers && given++ % kLeastPerThread == 0) {
        try {
          helpers.emplace_back(share);
        } catch (const std::system_error&) {
          can_start = false;
        }
      }
    };
    try {
      feed(give);
    } catch (...) {
      fed_failure = std::current_exception();
      fail(fed_failure);
    }
    {
      const std::scoped_lock lock(mutex);
      closed = true;
    }
    ready.notify_all();
    share();
  }
  if (fed_failure) std::rethrow_exception(fed_failure);
  if (first_failure) std::rethrow_exception(first_failure);
}

}  // namespace quillstead::runtime
