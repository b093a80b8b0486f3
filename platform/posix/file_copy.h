// Copying one open file's bytes into another, for the moves and replacements
// that cross filesystems.
#pragma once

#include <sys/stat.h>

namespace platform::posix {

// The mode bits a copy carries over: permissions, set-id and sticky bits.
inline constexpr mode_t kCopiedModeBits = S_ISUID | S_ISGID | S_ISVTX | S_IRWXU | S_IRWXG | S_IRWXO;

// The write permission bits, of owner, group and others.
inline constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Copies everything from the descriptor `from` reads onward to `to`. Each
// piece passes the Read and Write fault seams, as the service's own reads
// and writes do. False with the last error set; a write that makes no
// progress counts as a full disk.
bool copy_file_contents(int from, int to);

}  // namespace platform::posix
