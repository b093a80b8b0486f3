// Flushes that make a change of the files service last: a file's contents,
// and the directory entry that a rename or a link made.
#pragma once

#include <string>

namespace platform::posix {

// fsync through the Flush seam; false with the last error set.
bool flush_descriptor(int fd);
// Opens `path` read-only with `flags` and flushes it: fsync needs no write
// access, and a directory can be opened no other way.
bool flush_path(const std::string &path, int flags);
// The directory part of `path` with its trailing separator; "" for a bare name.
std::string directory_of(const std::string &path);
// Flushes the directory that holds `path` (the current one for a bare name).
bool flush_directory_of(const std::string &path);

}  // namespace platform::posix
