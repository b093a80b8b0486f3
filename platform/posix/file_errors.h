// The last-error word of the files service, errno translated to Win32 error
// numbers, and the fault-injection seam every file operation passes.
#pragma once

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

// True when an injected fault fires for this call; the last error is then set.
bool take_injected_fault(FileOperation operation);

}  // namespace platform::posix
