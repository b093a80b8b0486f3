// The last-error word of the files service, which on Windows is the
// thread's own (GetLastError), and the fault-injection seam every file
// operation passes.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/files.h"

namespace platform::win32 {

// Sets the last error and returns false, for `return fail_with(error);`.
bool fail_with(uint32_t error);

// Every read, write and seek of every document passes the seam, so the test
// for a fault set on the operation is inline and one atomic load; the rest
// runs only while a test has a fault set.
extern std::atomic<uint32_t> g_armed_operations;
inline uint32_t operation_bit(FileOperation operation) { return 1u << static_cast<uint32_t>(operation); }
bool take_armed_fault(FileOperation operation);

// True when an injected fault fires for this call; the last error is then set.
inline bool take_injected_fault(FileOperation operation) {
  if ((g_armed_operations.load(std::memory_order_acquire) & operation_bit(operation)) == 0) return false;
  return take_armed_fault(operation);
}

}  // namespace platform::win32
