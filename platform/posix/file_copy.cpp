#include "platform/posix/file_copy.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/posix/file_errors.h"
#include "platform/posix/file_recording.h"

namespace platform::posix {

namespace {

constexpr size_t kCopyBufferSize = 64 * 1024;

bool write_all(int to, const char *bytes, ssize_t count) {
  for (ssize_t done = 0; done < count;) {
    if (take_injected_fault(FileOperation::Write)) return false;
    const ssize_t written = write(to, bytes + done, static_cast<size_t>(count - done));
    note_descriptor_write(to, bytes + done, written);
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) return fail_with(kErrorDiskFull);
    if (written < 0) return fail_errno();
    done += written;
  }
  return true;
}

}  // namespace

bool copy_file_contents(int from, int to) {
  char buffer[kCopyBufferSize];
  for (;;) {
    if (take_injected_fault(FileOperation::Read)) return false;
    const ssize_t got = read(from, buffer, sizeof buffer);
    // The retry passes the seam again, so it counts as another Read call.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail_errno();
    if (got == 0) return true;
    // On failure, the bytes already written stay in `to`.
    if (!write_all(to, buffer, got)) return false;
  }
}

}  // namespace platform::posix
