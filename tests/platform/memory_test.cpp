#include "platform/memory.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace quillstead::platform {
namespace {

constexpr std::size_t kMb = 1u << 20;

// Seen from outside, so the compiler keeps every block below.
char* volatile seen = nullptr;

// A whole board's text, allocated, written and freed: glibc would let the
// blocks after it stay in the heap from then on.
void free_a_board_text() {
  auto* text = static_cast<char*>(std::malloc(8 * kMb));
  ASSERT_NE(text, nullptr);
  std::memset(text, 'x', 8 * kMb);
  seen = text;
  std::free(text);
}

TEST(MallocBounds, BigBlocksStayMappedOnTheirOwnAfterABigOneIsFreed) {
  bound_malloc_arenas();
  free_a_board_text();
  const std::size_t mapped = ::mallinfo2().hblkhd;
  auto* next = static_cast<char*>(std::malloc(2 * kMb));
  ASSERT_NE(next, nullptr);
  std::memset(next, 'y', 2 * kMb);
  seen = next;
  // Mapped on its own, so freeing it unmaps it.
  EXPECT_GE(::mallinfo2().hblkhd, mapped + 2 * kMb);
  std::free(next);
  EXPECT_LT(::mallinfo2().hblkhd, mapped + 2 * kMb);
}

}  // namespace
}  // namespace quillstead::platform
