// Work shared out over a few threads for the length of one call, for
// pieces that are pure functions of their inputs.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quillstead::runtime {

// Runs `work(k)` for every k below `count` on a few threads, this one among
// them. The first exception any run threw is thrown here once all stopped;
// a thread that cannot be started leaves its share to the others.
template <class Work>
void run_on_few_threads(std::size_t count, Work work) {
  constexpr std::size_t kMostThreads = 4;
  constexpr std::size_t kLeastPerThread = 4;  // fewer are not worth a thread
  const std::size_t threads =
      std::min({kMostThreads, count / kLeastPerThread + 1,
                std::max<std::size_t>(std::thread::hardware_concurrency(), 1)});
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first_failure;
  std::mutex failure_mutex;
  const auto share = [&] {
    try {
      for (std::size_t k; !failed.load(std::memory_order_relaxed) && (k = next++) < count;) work(k);
    } catch (...) {
      const std::scoped_lock lock(failure_mutex);
      if (!first_failure) first_failure = std::current_exception();
      failed = true;
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back(share);
      } catch (const std::system_error&) {
        break;
      }
    }
    share();
  }
  if (first_failure) std::rethrow_exception(first_failure);
}

}  // namespace quillstead::runtime
