// Copying one open file's bytes into another, for the replacements that
// cross volumes.
#pragma once

namespace platform::win32 {

// Copies everything from the HANDLE `from` reads onward to `to`. Each piece
// passes the Read and Write fault seams, as the service's own reads and
// writes do. False with the last error set; a write that makes no progress
// counts as a full disk.
bool copy_file_contents(void *from, void *to);

}  // namespace platform::win32
