// Moving bytes between an open File and the caller, and the count of the
// system calls that did it.
#pragma once

#include <cstdint>

#include "platform/win32/file_record.h"

namespace platform::win32 {

enum class SystemCall { Read, Write, Size, Flush, LockHeld };
void count_call(SystemCall call);

// The file's size as GetFileSizeEx gives it, or -1 with the last error set.
int64_t file_size(void *handle);

}  // namespace platform::win32
