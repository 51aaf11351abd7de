#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace quillstead::platform {

namespace {

// MADV_POPULATE_WRITE, newer than the C library's headers.
constexpr int kPopulateWrite = 23;

}  // namespace

void bound_malloc_arenas() {
  (void)::mallopt(M_ARENA_MAX, kMallocArenas);
  (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMallocMapBytes));
  (void)::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kMallocTrimBytes));
}

void prefer_huge_pages(void* data, std::size_t bytes) {
  // malloc maps anything past kMallocMapBytes on its own, so the advice marks
  // that mapping and nothing of the heap; below a few huge pages it gains nothing.
  constexpr std::size_t kWorthHugePages = std::size_t{8} << 20;
  static_assert(kWorthHugePages >= kMallocMapBytes);
  if (bytes < kWorthHugePages) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (at + page - 1) & ~(page - 1);
  const std::uintptr_t end = (at + bytes) & ~(page - 1);
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::size_t whole_huge_page_block(std::size_t bytes) {
  if (bytes < kMallocMapBytes) return bytes;
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  return (bytes + kMappedBlockOverhead + kHuge - 1) / kHuge * kHuge - kMappedBlockOverhead;
}

void prepare_fresh_mapping(void* data, std::size_t bytes) {
  if (bytes < kMallocMapBytes) return;
  // Huge pages only cover whole 2 MB pages of the mapping: its inner span,
  // or all of it when its own pages start or end on a boundary.
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  std::uintptr_t begin = at & ~(page - 1);
  if (begin & (kHuge - 1)) begin = (at + kHuge - 1) & ~(kHuge - 1);
  std::uintptr_t end = (at + bytes + page - 1) & ~(page - 1);
  if (end & (kHuge - 1)) end = (at + bytes) & ~(kHuge - 1);
  if (begin >= end) return;
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  // malloc wrote its header into the mapping's first page before the advice,
  // so the first huge page would fault in 4 KB at a time: its pages are all
  // made at once instead.
  if (begin < at) (void)::madvise(reinterpret_cast<void*>(begin), kHuge, kPopulateWrite);
}

void release_free_memory() { (void)::malloc_trim(0); }

}  // namespace quillstead::platform
