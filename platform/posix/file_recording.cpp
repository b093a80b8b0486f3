/*
 * Turns finished system calls into recorder entries that name files by device and inode, reading a
 * descriptor's offset or a renamed file's identity back from the state the call left.
 */
#include "platform/posix/file_recording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace platform::posix {

namespace {

FileIdentity identity_of(const struct stat &status) {
  return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

// A descriptor that fstat cannot describe is recorded as nobody's.
FileIdentity identity_of(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 ? identity_of(status) : FileIdentity{};
}

}  // namespace

void record_pwritev(const FileKey &key, const iovec *pieces, int used, int64_t at, size_t written) {
  std::vector<uint8_t> bytes;
  bytes.reserve(written);
  // A short write may end inside a piece: with pieces of 4 and 6 bytes and 7 written, this takes
  // 4, then min(6, 3) = 3.
  for (int k = 0; k < used && bytes.size() < written; ++k) {
    const auto *first = static_cast<const uint8_t *>(pieces[k].iov_base);
    const size_t taken = std::min(pieces[k].iov_len, written - bytes.size());
    bytes.insert(bytes.end(), first, first + taken);
  }
  file_seam::record_write(identity_of(key), static_cast<uint64_t>(at), bytes.data(), bytes.size());
}

void record_descriptor_write(int fd, const void *bytes, size_t written) {
  const off_t end = lseek(fd, 0, SEEK_CUR);
  // A FIFO has no offset, so its writes go unrecorded; an end of 100 after 30 bytes gives a start
  // of 70.
  if (end < 0 || static_cast<uint64_t>(end) < written) return;
  file_seam::record_write(identity_of(fd), static_cast<uint64_t>(end) - written, bytes, written);
}

void record_descriptor_truncate(int fd, uint64_t size) { file_seam::record_truncate(identity_of(fd), size); }

void record_descriptor_flush(int fd) { file_seam::record_flush(identity_of(fd)); }

void record_renamed(const std::string &to) {
  struct stat moved, directory;
  // The slash stays, so "/a" yields "/" and not an empty path.
  const std::string folder = to.find('/') == std::string::npos ? "." : to.substr(0, to.rfind('/') + 1);
  // With lstat a link is identified as itself, not as its target.
  if (lstat(to.c_str(), &moved) != 0 || stat(folder.c_str(), &directory) != 0) return;
  file_seam::record_rename(identity_of(moved), identity_of(directory), to);
}

}  // namespace platform::posix
