// The fault-injection seam that every operation of the files service
// passes, the same in each back end; the back end gives the last error its
// home (set_last_error).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/files.h"

namespace platform::file_seam {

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

}  // namespace platform::file_seam
