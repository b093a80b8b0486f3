// Outputs that are not files (platform/file_names.h): a device or a FIFO is
// opened where it is, for writing only, and never created or truncated.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/file_names.h"
#include "platform/posix/file_errors.h"

namespace platform {

struct OutputStream {
  int fd = -1;
  bool disk = false;  // a block device, whose writes a flush makes last
};

namespace {

using posix::fail_errno;
using posix::fail_with;

}  // namespace

OutputStream *stream_open(const std::string &path) {
  if (posix::take_injected_fault(FileOperation::Open)) return nullptr;
  // Write-only: a FIFO opened for reading too would never see its reader go.
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    fail_errno();
    return nullptr;
  }
  struct stat status;
  const bool described = fstat(fd, &status) == 0;
  if (!described || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
    const uint32_t error = described ? kErrorAccessDenied : posix::win32_error_from_errno(errno);
    close(fd);
    fail_with(error);
    return nullptr;
  }
  OutputStream *stream = new (std::nothrow) OutputStream;
  if (stream == nullptr) {
    close(fd);
    fail_with(kErrorNotEnoughMemory);
    return nullptr;
  }
  stream->fd = fd;
  stream->disk = S_ISBLK(status.st_mode);
  return stream;
}

bool stream_write(OutputStream *stream, const void *bytes, size_t count) {
  if (stream == nullptr) return fail_with(kErrorInvalidHandle);
  const auto *at = static_cast<const unsigned char *>(bytes);
  while (count > 0) {
    if (posix::take_injected_fault(FileOperation::Write)) return false;
    const ssize_t written = write(stream->fd, at, count);
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) return fail_with(kErrorDiskFull);
    if (written < 0) return fail_errno();
    at += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

bool stream_close(OutputStream *stream) {
  if (stream == nullptr) return fail_with(kErrorInvalidHandle);
  bool closed = !stream->disk || fsync(stream->fd) == 0 || fail_errno();
  if (close(stream->fd) != 0 && closed && errno != EINTR) closed = fail_errno();
  delete stream;
  return closed;
}

}  // namespace platform
