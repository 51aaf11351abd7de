// Huge pages asked for over a large fresh buffer, and only over one.
#include "platform/memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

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

// A mapping of `size` bytes that starts on a 2 MB boundary, as the system
// places one of whole huge pages.
struct AlignedMapping {
  static constexpr std::size_t kHuge = std::size_t{2} << 20;
  explicit AlignedMapping(std::size_t size) : bytes(size) {
    auto* wide = static_cast<char*>(
        ::mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (wide == MAP_FAILED) return;
    const std::size_t lead = first_huge_boundary(wide);
    if (lead > 0) ::munmap(wide, lead);
    if (kHuge - lead > 0) ::munmap(wide + lead + size, kHuge - lead);
    data = wide + lead;
  }
  ~AlignedMapping() {
    if (data) ::munmap(data, bytes);
  }
  AlignedMapping(const AlignedMapping&) = delete;
  AlignedMapping& operator=(const AlignedMapping&) = delete;
  std::size_t bytes;
  char* data = nullptr;
};

TEST(WholeHugePageBlock, GrowsAMappedBlockToWholeHugePagesAndLeavesHeapSizesAlone) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  for (const std::size_t bytes : {kMallocMapBytes, std::size_t{5} << 20, std::size_t{6} << 20}) {
    const std::size_t block = whole_huge_page_block(bytes);
    EXPECT_GE(block, bytes);
    EXPECT_LT(block, bytes + kHuge);
    EXPECT_EQ((block + kMappedBlockOverhead) % kHuge, 0u) << bytes;
  }
  EXPECT_EQ(whole_huge_page_block(kMallocMapBytes - 1), kMallocMapBytes - 1);
  EXPECT_EQ(whole_huge_page_block(4096), 4096u);
}

TEST(PrepareFreshMapping, MarksAllOfAMappingOfWholeHugePages) {
  // Laid out as malloc lays out a block of whole_huge_page_block's size: its
  // header written at the start, the block right after it.
  const AlignedMapping mapping(std::size_t{6} << 20);
  ASSERT_NE(mapping.data, nullptr);
  if (!testing::huge_pages_supported()) GTEST_SKIP() << "no transparent huge pages here";
  mapping.data[0] = 1;
  char* const block = mapping.data + 16;
  const std::size_t bytes = mapping.bytes - kMappedBlockOverhead;
  prepare_fresh_mapping(block, bytes);
  // Its first and last 2 MB too, not only the inner span.
  EXPECT_EQ(testing::marked_for_huge_pages(block), true);
  EXPECT_EQ(testing::marked_for_huge_pages(block + bytes / 2), true);
  EXPECT_EQ(testing::marked_for_huge_pages(block + bytes - 1), true);
  EXPECT_EQ(mapping.data[0], 1);
}

TEST(PrepareFreshMapping, MakesTheFirstHugePagesWorthOfAMappingWhoseStartIsTouched) {
  const AlignedMapping mapping(std::size_t{6} << 20);
  ASSERT_NE(mapping.data, nullptr);
  if (!testing::huge_pages_supported()) GTEST_SKIP() << "no transparent huge pages here";
  mapping.data[0] = 1;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  std::vector<unsigned char> resident(kHuge / page);
  ASSERT_EQ(::mincore(mapping.data, kHuge, resident.data()), 0);
  EXPECT_EQ(std::ranges::count_if(resident, [](unsigned char r) { return r & 1; }), 1);
  prepare_fresh_mapping(mapping.data + 16, mapping.bytes - kMappedBlockOverhead);
  // Its first 2 MB are there before they are written; the rest comes as huge pages.
  ASSERT_EQ(::mincore(mapping.data, kHuge, resident.data()), 0);
  EXPECT_TRUE(std::ranges::all_of(resident, [](unsigned char r) { return r & 1; }));
  ASSERT_EQ(::mincore(mapping.data + kHuge, page, resident.data()), 0);
  EXPECT_EQ(resident[0] & 1, 0);
  EXPECT_EQ(mapping.data[0], 1);
}

TEST(PrepareFreshMapping, LeavesABufferOfTheHeapsSizesAlone) {
  const Mapping heap_sized(kMallocMapBytes - 4096);
  ASSERT_NE(heap_sized.data, MAP_FAILED);
  if (!testing::huge_pages_supported()) GTEST_SKIP() << "no transparent huge pages here";
  prepare_fresh_mapping(heap_sized.data, heap_sized.bytes);
  EXPECT_EQ(testing::marked_for_huge_pages(heap_sized.data + heap_sized.bytes / 2), false);
}

}  // namespace quillstead::platform::memory_test
