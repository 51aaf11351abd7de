// Huge pages asked for over a large fresh buffer, and only over one.
#include "platform/memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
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

// An anonymous mapping of its own, as malloc gives for a block this large.
struct Mapping {
  explicit Mapping(std::size_t size)
      : bytes(size),
        data(static_cast<char*>(
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {}
  ~Mapping() { ::munmap(data, bytes); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  std::size_t bytes;
  char* data;
};

// The first address of the mapping on a 2 MB boundary.
std::size_t first_huge_boundary(const char* data) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  return static_cast<std::size_t>(((at + kHuge - 1) & ~(kHuge - 1)) - at);
}

TEST(PrepareFreshMapping, MarksTheInnerSpanOfAnAnswerOfAFewMegabytes) {
  // Between malloc's own mappings and the size where render asks for huge pages.
  const Mapping answer(std::size_t{6} << 20);
  ASSERT_NE(answer.data, MAP_FAILED);
  const std::size_t inner = first_huge_boundary(answer.data);
  if (!testing::huge_pages_supported()) GTEST_SKIP() << "no transparent huge pages here";
  EXPECT_EQ(testing::marked_for_huge_pages(answer.data + inner), false);
  prepare_fresh_mapping(answer.data, answer.bytes);
  EXPECT_EQ(testing::marked_for_huge_pages(answer.data + inner), true);
  // The advice marks only whole huge pages: the mapping's start before the
  // first boundary stays as it was.
  if (inner > 0) {
    EXPECT_EQ(testing::marked_for_huge_pages(answer.data), false);
  }
}

TEST(PrepareFreshMapping, LeavesABufferOfTheHeapsSizesAlone) {
  const Mapping heap_sized(kMallocMapBytes - 4096);
  ASSERT_NE(heap_sized.data, MAP_FAILED);
  if (!testing::huge_pages_supported()) GTEST_SKIP() << "no transparent huge pages here";
  prepare_fresh_mapping(heap_sized.data, heap_sized.bytes);
  EXPECT_EQ(testing::marked_for_huge_pages(heap_sized.data + heap_sized.bytes / 2), false);
}

}  // namespace quillstead::platform::memory_test
