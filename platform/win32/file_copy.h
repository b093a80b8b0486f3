// Copying one open file's bytes into another, for the replacements that
// cross volumes.
#pragma once

#include "platform/win32/file_system.h"

namespace platform::win32 {

// Copies everything from the handle `from` reads onward to `to`. Each piece
// passes the Read and Write fault seams, as the service's own reads and
// writes do. False with the last error set; a write that makes no progress
// counts as a full disk.
bool copy_file_contents(HANDLE from, HANDLE to);

}  // namespace platform::win32
