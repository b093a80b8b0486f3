// The last-error word of the files service, errno translated to Win32 error
// numbers, and the fault-injection seam every file operation passes.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/files.h"

namespace platform::posix {

// Win32 error numbers that only the POSIX back end produces.
enum : uint32_t {
  kErrorNotSameDevice = 17,
  kErrorAlreadyExists = 183,
  kErrorDirNotEmpty = 145,
  kErrorFileTooLarge = 223
};

uint32_t win32_error_from_errno(int error);
// Sets the last error from errno and returns false, for `return fail_errno();`.
bool fail_errno();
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

}  // namespace platform::posix
