// Moving bytes between an open File and the caller, and the count of the
// system calls that did it.
#pragma once

#include <cstdint>

#include "platform/win32/file_record.h"

namespace platform::win32 {

enum class SystemCall { Read, Write, Size, Flush, LockHeld, Map };
void count_call(SystemCall call);

// The file's size as GetFileSizeEx gives it, or -1 with the last error set.
int64_t file_size(void *handle);
// What file_stamp and file_identity answer for the file behind `handle`;
// false with the last error when the system cannot describe it.
bool describe_file(void *handle, FileStamp *stamp, FileIdentity *identity);

// The view of a read-only handle that refuses writers: true once the file
// is mapped (tried at the first call only). Nobody can write the file while
// the handle is open, so the view and its length stay the file's.
bool use_view(File &file);
// Unmaps what use_view mapped.
void drop_view(File &file);

}  // namespace platform::win32
