// Global-memory blocks. Buffers and converted strings come from here.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t { kMemZeroInit = 1 };

// A fixed block; flag bit 0 zero-fills it. Null when the allocation fails.
void *MemAlloc(size_t size, uint32_t flags);
int32_t MemFree(void *block);

// A locked block: the caller holds only the pointer and frees it with
// MemFreeLocked. Null when the allocation fails; MemFreeLocked(nullptr) is 0.
void *MemAllocLocked(size_t size, uint32_t flags);
int32_t MemFreeLocked(void *locked);
