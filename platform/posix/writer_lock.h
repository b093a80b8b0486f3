// The writer lock and the stamp for the sources of the files service that
// work on a bare descriptor rather than a platform::File: the replacement
// of a file takes the lock of the file it replaces.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/files.h"

namespace platform::posix {

// file_lock_writer on a descriptor open for writing, the fault seam left
// to the caller; the lock goes with the descriptor's last close.
bool lock_writer_descriptor(int fd, uint32_t wait_milliseconds);
// What file_stamp answers for a file of this status.
FileStamp stamp_of(const struct stat &status);

}  // namespace platform::posix
