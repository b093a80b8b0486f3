// Reads of a positioned file come from a small buffer read ahead with one
// pread, so that the many tiny reads of a directory walk cost a system call
// only every few KiB. Requests at least as large as the buffer go straight
// to the caller's memory.
//
// Coherence holds among this process's handles: every write through any of
// them bumps the file's write generation in the share table, and a buffer
// read at an older generation is never served. Another process's writes do
// not bump it, so bytes read ahead may be older than a later write of that
// process. That is within what the driver supports anyway: it keeps its own
// index of directories and its own end mark, and a document must not be
// changed by another process while it is open.
#include "platform/posix/file_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/file_errors.h"

namespace platform::posix {

namespace {

bool current(const File &file) {
  return file.ahead.length != 0 && file.ahead.generation == file.generation->load(std::memory_order_acquire);
}

// Copies what the buffer holds at file.position, up to `count` bytes.
uint32_t serve_ahead(File &file, unsigned char *out, uint32_t count) {
  const ReadAhead &ahead = file.ahead;
  if (!current(file) || file.position < ahead.start || file.position >= ahead.start + ahead.length) return 0;
  const auto skip = static_cast<uint32_t>(file.position - ahead.start);
  const uint32_t copied = std::min(count, ahead.length - skip);
  std::memcpy(out, ahead.bytes + skip, copied);
  file.position += copied;
  return copied;
}

// One pread, retried on interruption; the bytes got, or -1 with errno set.
ssize_t pread_once(int fd, unsigned char *out, uint32_t count, int64_t at) {
  for (;;) {
    const ssize_t got = pread(fd, out, count, at);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// The generation is taken before the pread: a write landing during the read
// then leaves the buffer stale instead of passing for current.
bool fill_ahead(File &file) {
  ReadAhead &ahead = file.ahead;
  const uint64_t generation = file.generation->load(std::memory_order_acquire);
  ahead.length = 0;
  const ssize_t got = pread_once(file.fd, ahead.bytes, kFileReadAheadSize, file.position);
  if (got < 0) return fail_errno();
  ahead.start = file.position;
  ahead.length = static_cast<uint32_t>(got);
  ahead.generation = generation;
  return true;
}

// The writer's own buffer takes the bytes written when nothing else changed
// the file since it was read; otherwise it is dropped.
void patch_ahead(File &file, uint64_t before, const unsigned char *in, int64_t at, uint32_t count) {
  ReadAhead &ahead = file.ahead;
  if (ahead.length == 0) return;
  if (ahead.generation != before) {
    ahead.length = 0;
    return;
  }
  ahead.generation = before + 1;
  const int64_t from = std::max(at, ahead.start);
  const int64_t to = std::min(at + count, ahead.start + ahead.length);
  if (from < to) std::memcpy(ahead.bytes + (from - ahead.start), in + (from - at), static_cast<size_t>(to - from));
}

}  // namespace

bool positioned_read(File &file, unsigned char *out, uint32_t count, uint32_t *done) {
  while (*done < count) {
    const uint32_t served = serve_ahead(file, out + *done, count - *done);
    *done += served;
    const uint32_t left = count - *done;
    if (served != 0 || left == 0) continue;
    if (left >= kFileReadAheadSize) {
      const ssize_t got = pread_once(file.fd, out + *done, left, file.position);
      if (got < 0) return fail_errno();
      if (got == 0) break;
      *done += static_cast<uint32_t>(got);
      file.position += got;
      continue;
    }
    if (!fill_ahead(file)) return false;
    if (file.ahead.length == 0) break;  // the end of the file
  }
  return true;
}

bool positioned_write(File &file, const unsigned char *in, uint32_t count, uint32_t *done) {
  const int64_t at = file.position;
  bool ok = true;
  while (*done < count) {
    const ssize_t written = pwrite(file.fd, in + *done, count - *done, at + *done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      ok = errno == EBADF ? fail_with(kErrorAccessDenied) : fail_errno();
      break;
    }
    if (written == 0) break;
    *done += static_cast<uint32_t>(written);
  }
  file.position = at + *done;
  if (*done != 0) {
    const uint64_t before = file.generation->fetch_add(1, std::memory_order_acq_rel);
    patch_ahead(file, before, in, at, *done);
  }
  return ok;
}

bool stream_read(int fd, unsigned char *out, uint32_t count, uint32_t *done) {
  while (*done < count) {
    const ssize_t got = read(fd, out + *done, count - *done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail_errno();
    if (got == 0) break;
    *done += static_cast<uint32_t>(got);
  }
  return true;
}

bool stream_write(int fd, const unsigned char *in, uint32_t count, uint32_t *done) {
  while (*done < count) {
    const ssize_t written = write(fd, in + *done, count - *done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno == EBADF ? fail_with(kErrorAccessDenied) : fail_errno();
    if (written == 0) break;
    *done += static_cast<uint32_t>(written);
  }
  return true;
}

void publish_change(File &file) {
  file.generation->fetch_add(1, std::memory_order_acq_rel);
  file.ahead.length = 0;
}

}  // namespace platform::posix
