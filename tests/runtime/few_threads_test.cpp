// Work shared over a few threads: every piece runs once, and a piece that
// throws stops the rest and is thrown to the caller.
#include "runtime/few_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace quillstead::runtime {
namespace few_threads_test {
namespace {

TEST(FewThreads, RunsEveryPieceOnce) {
  for (const std::size_t count : {0u, 1u, 7u, 300u}) {
    std::vector<std::atomic<int>> runs(count);
    run_on_few_threads(count, [&](std::size_t k) { ++runs[k]; });
    for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(runs[k], 1) << count << " " << k;
  }
}

TEST(FewThreads, AThrowingPieceIsThrownToTheCaller) {
  std::atomic<int> ran{0};
  EXPECT_THROW(run_on_few_threads(300,
                                  [&](std::size_t k) {
                                    ++ran;
                                    if (k == 5) throw std::runtime_error("piece 5");
                                  }),
               std::runtime_error);
  EXPECT_GE(ran, 6);
}

}  // namespace
}  // namespace few_threads_test
}  // namespace quillstead::runtime
