// Share modes of open files: which (access, share) pairs may hold one file at
// the same time, decided exactly among this process's handles and, through
// open-file-description locks, among processes that use this library.
#pragma once

#include <sys/types.h>

#include <compare>
#include <cstdint>

namespace platform::posix {

struct FileKey {
  dev_t dev;
  ino_t ino;
  auto operator<=>(const FileKey &) const = default;
};

// True when a handle asking (access, share) cannot coexist with one holding
// (held_access, held_share).
bool share_conflict(uint32_t access, uint32_t share, uint32_t held_access, uint32_t held_share);

// Registers `owner` as holding the file behind `fd`; false with error 32 when
// an open handle of this or another process forbids it. `acrossProcesses`,
// when given, tells whether the claim was published to other processes too:
// false where the filesystem has no open-file-description locks, and then
// only this process's handles respect it.
bool share_claim(int fd, const FileKey &key, uint32_t access, uint32_t share, const void *owner,
                 bool *acrossProcesses = nullptr);
// Forgets `owner`; its locks go with its descriptor.
void share_release(const FileKey &key, const void *owner);
// True when a handle of this process, or of another process using this
// library, holds the file behind `fd` and refuses writers.
bool share_writers_refused(int fd, const FileKey &key);
// True when a handle of this process holds the file.
bool share_is_held(const FileKey &key);
// True when a handle of any process using this library holds the file that
// `fd` (another description of it) has open, or when that cannot be told.
bool share_is_held_anywhere(int fd);

}  // namespace platform::posix
