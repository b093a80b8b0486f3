// The POSIX back end's hooks into the record of platform/file_recorder.h.
// Each is a one-line call at the system call it records, made after the
// call succeeded; off, it costs one relaxed atomic load.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_recorder.h"
#include "platform/posix/share_modes.h"

namespace platform::posix {

inline FileIdentity identity_of(const FileKey &key) {
  return {static_cast<uint64_t>(key.dev), static_cast<uint64_t>(key.ino)};
}

void record_pwritev(const FileKey &key, const iovec *pieces, int used, int64_t at, size_t written);
// A write at the descriptor's own offset, which has moved past it.
void record_descriptor_write(int fd, const void *bytes, size_t written);
void record_descriptor_truncate(int fd, uint64_t size);
void record_descriptor_flush(int fd);
// The rename that made `to` name a file, with `to` as the kernel resolved it.
void record_renamed(const std::string &to);

inline void note_pwritev(const FileKey &key, const iovec *pieces, int used, int64_t at, ssize_t result) {
  if (file_seam::recording() && result > 0) record_pwritev(key, pieces, used, at, static_cast<size_t>(result));
}
inline void note_descriptor_write(int fd, const void *bytes, ssize_t result) {
  if (file_seam::recording() && result > 0) record_descriptor_write(fd, bytes, static_cast<size_t>(result));
}
inline void note_truncate(const FileKey &key, uint64_t size) {
  if (file_seam::recording()) file_seam::record_truncate(identity_of(key), size);
}
inline void note_descriptor_truncate(int fd, uint64_t size) {
  if (file_seam::recording()) record_descriptor_truncate(fd, size);
}
inline void note_flush(const FileKey &key) {
  if (file_seam::recording()) file_seam::record_flush(identity_of(key));
}
inline void note_descriptor_flush(int fd) {
  if (file_seam::recording()) record_descriptor_flush(fd);
}
inline void note_renamed(const std::string &to) {
  if (file_seam::recording()) record_renamed(to);
}

}  // namespace platform::posix
