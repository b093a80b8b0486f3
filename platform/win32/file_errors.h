// The files service's use of the fault-injection seam, which every back end
// shares (platform/file_faults.h); the last error on Windows is the thread's
// own (GetLastError).
#pragma once

#include "platform/file_faults.h"

namespace platform::win32 {

using file_seam::fail_with;
using file_seam::take_injected_fault;

}  // namespace platform::win32
