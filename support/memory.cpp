// Global-memory blocks. On POSIX both flavours are heap blocks; a locked block
// is its own pointer, so finding the block from the pointer is the identity.
#include "support/memory.h"

#include <cstdlib>

namespace {

// A zero-byte request still gives a block, as GlobalAlloc does, so null only
// ever means the allocation failed.
void *allocate(size_t size, uint32_t flags) {
  size_t n = size == 0 ? 1 : size;
  return (flags & kMemZeroInit) != 0 ? std::calloc(1, n) : std::malloc(n);
}

}  // namespace

void *MemAlloc(size_t size, uint32_t flags) { return allocate(size, flags); }

int32_t MemFree(void *block) {
  std::free(block);
  return 0;
}

void *MemAllocLocked(size_t size, uint32_t flags) { return allocate(size, flags); }

int32_t MemFreeLocked(void *locked) {
  std::free(locked);
  return 0;
}
