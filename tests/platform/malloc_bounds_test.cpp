#include <gtest/gtest.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memory.h"

extern char** environ;

namespace quillstead::platform {
namespace {

constexpr std::size_t kMb = 1u << 20;
constexpr const char* kFreshVar = "QS_MALLOC_FRESH_PROCESS";

// Seen from outside, so the compiler keeps every block below.
char* volatile seen = nullptr;

char* written_block(std::size_t bytes, char fill) {
  auto* block = static_cast<char*>(std::malloc(bytes));
  if (block) std::memset(block, fill, bytes);
  seen = block;
  return block;
}

// Run in a process of its own: a heap other tests left with free memory
// would answer the blocks from that, mapped or not.
int check_in_fresh_heap() {
  bound_malloc_arenas();
  // A whole board's text, written and freed: glibc would keep the blocks
  // after it in the heap from then on, where freeing them gives nothing back.
  std::free(written_block(16 * kMb, 'x'));
  const std::size_t mapped = ::mallinfo2().hblkhd;
  const std::size_t bytes = kMallocMapBytes + kMb;
  char* next = written_block(bytes, 'y');
  if (!next) return 2;
  const bool own_map = ::mallinfo2().hblkhd >= mapped + bytes;
  std::free(next);
  const bool unmapped = ::mallinfo2().hblkhd < mapped + bytes;
  return own_map && unmapped ? 0 : 1;
}

TEST(MallocBounds, BigBlocksStayMappedOnTheirOwnAfterABigOneIsFreed) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' allocator takes no glibc options and maps blocks its own way.
  GTEST_SKIP() << "the sanitizers' allocator is not glibc's";
#endif
  if (std::getenv(kFreshVar)) std::_Exit(check_in_fresh_heap());
  char self[] = "/proc/self/exe";
  char filter[] = "--gtest_filter=MallocBounds.BigBlocksStayMappedOnTheirOwnAfterABigOneIsFreed";
  char* argv[] = {self, filter, nullptr};
  std::string flag = std::string(kFreshVar) + "=1";
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(flag.data());
  env.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, self, nullptr, nullptr, argv, env.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the block after a freed big one came from the heap";
}

}  // namespace
}  // namespace quillstead::platform
