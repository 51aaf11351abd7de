#include "platform/memory.h"

#include <malloc.h>

namespace quillstead::platform {

void bound_malloc_arenas() {
  (void)::mallopt(M_ARENA_MAX, kMallocArenas);
  (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMallocMapBytes));
  (void)::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kMallocTrimBytes));
}

void release_free_memory() { (void)::malloc_trim(0); }

}  // namespace quillstead::platform
