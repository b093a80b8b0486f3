// The last-error word of the files service and errno translated to Win32
// error numbers; the fault-injection seam is the back ends' own
// (platform/file_faults.h).
#pragma once

#include <cstdint>

#include "platform/file_faults.h"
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
using file_seam::fail_with;
using file_seam::take_injected_fault;

}  // namespace platform::posix
