// How the process's heap is held: a bounded number of malloc arenas, and
// free memory handed back to the system when a large user of it goes.
#pragma once

#include <cstddef>

namespace quillstead::platform {

// The most arenas glibc's malloc may keep. Each thread otherwise gets its
// own, and every arena stays at its peak size for the life of the process.
inline constexpr int kMallocArenas = 2;

// Blocks from kMallocMapBytes on are mapped on their own and unmapped when
// freed, and free memory past kMallocTrimBytes at the top of any arena's heap
// goes back when a block is freed. Left to itself glibc raises both after a
// big block is freed (a whole board's text), and malloc_trim never shrinks
// the top of a thread's arena: a board's parsed form freed there stayed
// resident. Lower values cost page faults on the answers of 1-2 MB that
// commands build again on every call.
inline constexpr std::size_t kMallocMapBytes = 4u << 20;
inline constexpr std::size_t kMallocTrimBytes = 8u << 20;

// A page's message this large (a whole document sent to be saved) leaves
// its memory with the heap; its command hands it back when it ends.
inline constexpr std::size_t kLargeMessageBytes = 4u << 20;

// Limits malloc to kMallocArenas arenas and fixes the sizes above; call at
// the start of main, before any thread starts.
void bound_malloc_arenas();

// Asks for huge pages over a large buffer about to be written for the first
// time: a fresh mapping of tens of MB otherwise takes a page fault for every
// 4 KB. Buffers under a few huge pages are left alone.
void prefer_huge_pages(void* data, std::size_t bytes);

// The same for a buffer of a few MB that malloc maps on its own (from
// kMallocMapBytes) and that is built again on every call: its whole 2 MB
// pages, where there are any. Faulting its 4 KB pages in one by one
// cost a sixth of the time of such an answer. Heap buffers are left alone.
void prepare_fresh_mapping(void* data, std::size_t bytes);

// What malloc keeps in front of a block it maps on its own, its header and
// alignment, at most.
inline constexpr std::size_t kMappedBlockOverhead = 64;

// The block size from `bytes` on whose own mapping is whole 2 MB pages, for
// blocks malloc maps on its own; other sizes as they are. The system starts
// such a mapping on a 2 MB boundary, so that prepare_fresh_mapping marks all
// of it, its last few hundred KB too, and makes the pages of its first 2 MB,
// which malloc's header has already touched, in one go.
std::size_t whole_huge_page_block(std::size_t bytes);

// Returns the heap's free pages to the system (after a book's state is
// released, or a large message's command ended).
void release_free_memory();

}  // namespace quillstead::platform
