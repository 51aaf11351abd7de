// Huge pages asked for over a large fresh buffer, and only over one.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/huge_page_marks.h"

namespace quillstead::platform::memory_test {

TEST(PreferHugePages, MarksALargeBufferAndLeavesASmallOneAlone) {
  if (!testing::huge_pages_supported()) GTEST_SKIP() << "no transparent huge pages here";
  constexpr std::size_t kLarge = std::size_t{40} << 20;
  const auto large = std::make_unique_for_overwrite<char[]>(kLarge);
  EXPECT_EQ(testing::marked_for_huge_pages(large.get() + kLarge / 2), false);
  prefer_huge_pages(large.get(), kLarge);
  // The whole inner span of pages is marked, its first and last pages too.
  EXPECT_EQ(testing::marked_for_huge_pages(large.get() + 8192), true);
  EXPECT_EQ(testing::marked_for_huge_pages(large.get() + kLarge / 2), true);
  EXPECT_EQ(testing::marked_for_huge_pages(large.get() + kLarge - 8192), true);

  // Heap-sized buffers are left to malloc as they are.
  constexpr std::size_t kSmall = std::size_t{1} << 20;
  const auto small = std::make_unique_for_overwrite<char[]>(kSmall);
  prefer_huge_pages(small.get(), kSmall);
  EXPECT_EQ(testing::marked_for_huge_pages(small.get() + kSmall / 2), false);
}

}  // namespace quillstead::platform::memory_test
