// Reads and writes of open files, and what a handle may keep between them.
//
// A read must see the file as it is. Bytes a handle read earlier are still
// the file's bytes only while nobody else can have written since; the share
// modes decide that. A handle whose own share mode refuses writers holds the
// file against every other handle, of this process and, through the
// open-file-description locks of the share table, of other processes using
// this library. Such a handle alone keeps bytes between calls:
// - read-only, it maps the whole file once and copies small reads out of
//   the mapping, so that the many tiny reads of a directory walk cost no
//   system call at all;
// - writable, it keeps a buffer of kFileReadAheadSize bytes, filled ahead of
//   its position by reads and kept current by its own writes.
// Any other handle reads with one pread per request. Reads of at least
// kFileReadAheadSize bytes always go to the caller's memory with pread,
// which copies a page for less than a fault on a mapped page costs.
//
// Some writes wait in the handle and reach the file with the writes that
// follow them, in the order they were made, so that the file holds the
// writes up to some point at every moment, as if each had gone out alone:
// - zeros written past the end of the file wait for the write that follows
//   them: the room a page reserves in front of its data goes out with it;
// - within a write batch (one operation of the driver, such as a directory
//   and its values), every write that continues or overlaps the waiting run
//   joins it, and the run goes out when a write lands elsewhere, or when the
//   batch ends. A batch that fails drops what still waits: the writes from
//   the failed one on never reach the file.
// A read and the close put waiting bytes in the file first; a size asked
// for counts them.
#include "platform/posix/file_io.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/posix/file_errors.h"
#include "platform/posix/file_recording.h"

namespace platform::posix {

namespace {

// A handle that holds the file against writers and cannot write itself.
bool may_map(const File &file) { return file.writersExcluded && !(file.access & kAccessWrite); }

constexpr size_t kSystemCallKinds = static_cast<size_t>(SystemCall::KernelCopy) + 1;
std::atomic<uint64_t> g_calls[kSystemCallKinds];

constexpr unsigned char kZeros[kFilePendingSize] = {};

bool all_zero(const unsigned char *in, uint32_t count) {
  return count <= kFilePendingSize && std::memcmp(in, kZeros, count) == 0;
}

// One pread, retried on interruption; the bytes got, or -1 with errno set.
ssize_t pread_once(int fd, unsigned char *out, size_t count, int64_t at) {
  for (;;) {
    count_call(SystemCall::Read);
    const ssize_t got = pread(fd, out, count, at);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Reads straight into the caller's memory until the count is done or the
// end of the file.
bool read_direct(File &file, unsigned char *out, uint32_t count, uint32_t *done) {
  while (*done < count) {
    const ssize_t got = pread_once(file.fd, out + *done, count - *done, file.position);
    if (got < 0) return fail_errno();
    if (got == 0) break;
    *done += static_cast<uint32_t>(got);
    file.position += got;
  }
  return true;
}

void map_whole_file(File &file) {
  Mapping &map = file.map;
  map.tried = true;
  if (file.size <= 0) return;
  count_call(SystemCall::Map);
  void *bytes = mmap(nullptr, static_cast<size_t>(file.size), PROT_READ, MAP_SHARED, file.fd, 0);
  if (bytes == MAP_FAILED) return;  // the buffer serves instead
  map.bytes = static_cast<const unsigned char *>(bytes);
  map.length = static_cast<uint64_t>(file.size);
}

// Nobody can write the file, so it ends where the mapping does.
void read_mapped(File &file, unsigned char *out, uint32_t count, uint32_t *done) {
  const Mapping &map = file.map;
  if (file.position >= static_cast<int64_t>(map.length)) return;
  const uint64_t left = map.length - static_cast<uint64_t>(file.position);
  const auto copied = static_cast<uint32_t>(std::min<uint64_t>(count, left));
  std::memcpy(out, map.bytes + file.position, copied);
  *done += copied;
  file.position += copied;
}

// Copies what the buffer holds at file.position, up to `count` bytes.
uint32_t serve_ahead(File &file, unsigned char *out, uint32_t count) {
  const ReadAhead &ahead = file.ahead;
  if (ahead.length == 0 || file.position < ahead.start || file.position >= ahead.start + ahead.length) return 0;
  const auto skip = static_cast<uint32_t>(file.position - ahead.start);
  const uint32_t copied = std::min(count, ahead.length - skip);
  std::memcpy(out, ahead.bytes + skip, copied);
  file.position += copied;
  return copied;
}

bool fill_ahead(File &file) {
  ReadAhead &ahead = file.ahead;
  ahead.length = 0;
  const ssize_t got = pread_once(file.fd, ahead.bytes, kFileReadAheadSize, file.position);
  if (got < 0) return fail_errno();
  ahead.start = file.position;
  ahead.length = static_cast<uint32_t>(got);
  return true;
}

bool read_buffered(File &file, unsigned char *out, uint32_t count, uint32_t *done) {
  while (*done < count) {
    const uint32_t served = serve_ahead(file, out + *done, count - *done);
    *done += served;
    if (served != 0) continue;
    if (!fill_ahead(file)) return false;
    if (file.ahead.length == 0) break;  // the end of the file
  }
  return true;
}

// A write as it reached the file: `headLength` bytes of `head`, then `count`
// bytes of `in`, from `at` on.
struct Written {
  int64_t at;
  const unsigned char *head;
  uint32_t headLength;
  const unsigned char *in;
  uint32_t count;
  int64_t end() const { return at + headLength + count; }
  // Copies `length` bytes of the write from file offset `from` on.
  void copy(unsigned char *to, int64_t from, size_t length) const {
    auto skip = static_cast<uint64_t>(from - at);
    if (skip < headLength) {
      const auto first = static_cast<size_t>(std::min<uint64_t>(length, headLength - skip));
      std::memcpy(to, head + skip, first);
      to += first, length -= first, skip += first;
    }
    if (length != 0) std::memcpy(to, in + (skip - headLength), length);
  }
};

// The buffer of a handle that excludes writers follows its own writes. A
// write over the buffer patches it, and one reaching past its end extends
// it while there is room. One that starts beyond it, or at its end without
// room for all of it, takes its place with its first bytes: what a writer
// reads back is what it wrote last (the link of a directory it just wrote).
// A write before the buffer leaves it alone.
void keep_written(File &file, const Written &w) {
  if (!file.writersExcluded || w.end() == w.at) return;
  ReadAhead &ahead = file.ahead;
  const int64_t bufferEnd = ahead.start + ahead.length;
  const uint32_t room = kFileReadAheadSize - ahead.length;
  if (ahead.length == 0 || w.at > bufferEnd || (w.at == bufferEnd && w.end() - w.at > room)) {
    ahead.start = w.at;
    ahead.length = static_cast<uint32_t>(std::min<int64_t>(w.end() - w.at, kFileReadAheadSize));
    w.copy(ahead.bytes, w.at, ahead.length);
    return;
  }
  if (w.end() <= ahead.start) return;
  if (w.at < bufferEnd) {
    const int64_t from = std::max(w.at, ahead.start);
    w.copy(ahead.bytes + (from - ahead.start), from, static_cast<size_t>(std::min(w.end(), bufferEnd) - from));
  }
  if (w.end() > bufferEnd) {
    const auto grown = static_cast<uint32_t>(std::min<int64_t>(w.end() - bufferEnd, room));
    w.copy(ahead.bytes + ahead.length, bufferEnd, grown);
    ahead.length += grown;
  }
}

void note_written(File &file, const Written &w) {
  keep_written(file, w);
  file.size = std::max(file.size, w.end());
}

// Writes the waiting run and then `count` bytes of `in` right after it, in
// pwritev calls until all are written or one fails. What reached the file
// leaves the run; `*done` counts the bytes of `in` that reached it.
bool write_after_run(File &file, const unsigned char *in, uint32_t count, uint32_t *done) {
  PendingRun &run = file.pending;
  const uint32_t waiting = run.length;
  const int64_t at = waiting != 0 ? run.at : file.position;
  const uint64_t total = uint64_t{waiting} + count;
  uint64_t written = 0;
  bool ok = true;
  while (written < total) {
    iovec pieces[2];
    int used = 0;
    if (written < waiting) pieces[used++] = {run.bytes + written, waiting - written};
    const uint64_t fromIn = written < waiting ? 0 : written - waiting;
    if (fromIn < count) pieces[used++] = {const_cast<unsigned char *>(in + fromIn), count - fromIn};
    count_call(SystemCall::Write);
    const ssize_t result = pwritev(file.fd, pieces, used, at + static_cast<int64_t>(written));
    note_pwritev(file.key, pieces, used, at + static_cast<int64_t>(written), result);
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) {
      ok = errno == EBADF ? fail_with(kErrorAccessDenied) : fail_errno();
      break;
    }
    if (result == 0) break;
    written += static_cast<uint64_t>(result);
  }
  const auto runWritten = static_cast<uint32_t>(std::min<uint64_t>(written, waiting));
  *done = static_cast<uint32_t>(written - runWritten);
  note_written(file, {at, run.bytes, runWritten, in, *done});
  if (runWritten != 0 && runWritten < waiting) std::memmove(run.bytes, run.bytes + runWritten, waiting - runWritten);
  run.at += runWritten;
  run.length -= runWritten;
  if (!ok && file.batching) run.length = 0;
  return ok;
}

// Takes the write at file.position into the waiting run when it may wait
// (see the top of this file): it starts inside the run or at its end, and
// the run stays within its size. With no run waiting, it starts one: within
// a batch any write does, outside one only zeros past the end of the file.
bool join_run(File &file, const unsigned char *in, uint32_t count) {
  PendingRun &run = file.pending;
  const int64_t at = file.position;
  if (count > kFilePendingSize || (!file.batching && !all_zero(in, count))) return false;
  if (run.length == 0) {
    if (!file.batching && at < file.size) return false;
    run.at = at;
  } else if (at < run.at || at > run.end() || at + count - run.at > kFilePendingSize) {
    return false;
  }
  std::memcpy(run.bytes + (at - run.at), in, count);
  run.length = static_cast<uint32_t>(std::max(run.end(), at + count) - run.at);
  return true;
}

// The power-cut record wants the bytes a copy wrote, which never passed
// through this process: they are read back from where they landed.
void record_copied(const File &to, int64_t at, uint32_t count) {
  if (!file_seam::recording() || count == 0) return;
  std::vector<unsigned char> bytes(count);
  uint32_t got = 0;
  while (got < count) {
    const ssize_t r = pread(to.fd, bytes.data() + got, count - got, at + got);
    if (r <= 0) break;
    got += static_cast<uint32_t>(r);
  }
  file_seam::record_write(identity_of(to.key), static_cast<uint64_t>(at), bytes.data(), got);
}

// What the kernel's copy refuses (another file system on an older kernel,
// a file system or file kind without it) the block copy does instead.
bool copy_refused(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF ||
         error == ETXTBSY;
}

// File systems whose server copies the bytes itself when asked to: NFS,
// SMB (both magics) and Ceph.
bool is_remote_file_system(int64_t type) {
  constexpr int64_t kRemote[] = {0x6969, static_cast<int64_t>(0xFE534D42), static_cast<int64_t>(0xFF534D42),
                                 0x00C36400};
  return std::find(std::begin(kRemote), std::end(kRemote), type) != std::end(kRemote);
}

// Whether the kernel's copy beats a copy through a block of this process:
// for more than a few pages, where the file system can share the blocks
// (which needs both offsets at the same place in a page) or copies on the
// server. Between offsets at different places in a page, a local file
// system's in-kernel copy moves every page in two pieces and takes nearly
// twice as long as a block read and written.
bool kernel_copy_pays(int64_t fromAt, File &to, int64_t toAt, uint32_t count) {
  constexpr int64_t kPage = 4096;
  if (count < 16 * kPage) return false;
  if (fromAt % kPage == toAt % kPage) return true;
  if (to.remote < 0) {
    struct statfs where {};
    to.remote = fstatfs(to.fd, &where) == 0 && is_remote_file_system(where.f_type) ? 1 : 0;
  }
  return to.remote == 1;
}

// 1 copied, 0 the end of `from`, -1 refused (nothing copied), -2 failed.
int kernel_copy(File &from, int64_t *fromAt, File &to, int64_t *toAt, uint32_t left, uint32_t *done) {
  for (;;) {
    off_t in = *fromAt, out = *toAt;
    count_call(SystemCall::KernelCopy);
    const ssize_t got = copy_file_range(from.fd, &in, to.fd, &out, left, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return copy_refused(errno) ? -1 : (fail_errno(), -2);
    if (got == 0) return 0;
    record_copied(to, *toAt, static_cast<uint32_t>(got));
    *fromAt += got, *toAt += got, *done += static_cast<uint32_t>(got);
    return 1;
  }
}

// One block read from `from` and written to `to`; the same results.
int block_copy(File &from, int64_t *fromAt, File &to, int64_t *toAt, uint32_t left, std::vector<unsigned char> &block,
               uint32_t *done) {
  const uint32_t want = std::min<uint32_t>(left, kFileCopyBlockSize);
  ssize_t got = 0;
  const unsigned char *bytes = nullptr;
  if (may_map(from) && !from.map.tried) map_whole_file(from);
  const Mapping &map = from.map;
  if (map.bytes != nullptr && static_cast<uint64_t>(*fromAt) < map.length) {
    // Nobody writes a mapped file: its bytes go out from the mapping.
    bytes = map.bytes + *fromAt;
    got = static_cast<ssize_t>(std::min<uint64_t>(want, map.length - static_cast<uint64_t>(*fromAt)));
  } else {
    // Sized by the first step: a small strip takes a small block.
    if (block.size() < want) block.resize(want);
    got = pread_once(from.fd, block.data(), want, *fromAt);
    if (got < 0) return fail_errno(), -2;
    bytes = block.data();
  }
  if (got == 0) return 0;
  const int64_t position = to.position;
  to.position = *toAt;
  uint32_t written = 0;
  const bool ok = write_after_run(to, bytes, static_cast<uint32_t>(got), &written);
  to.position = position;
  *fromAt += written, *toAt += written, *done += written;
  if (!ok) return -2;
  if (written < static_cast<uint32_t>(got)) return fail_with(kErrorDiskFull), -2;
  return 1;
}

}  // namespace

bool copy_range(File &from, int64_t fromOffset, File &to, int64_t toOffset, uint32_t count, uint32_t *done) {
  if ((from.pending.length != 0 && !settle_pending(from)) || (to.pending.length != 0 && !settle_pending(to)))
    return false;
  count_call(SystemCall::Copy);
  int64_t fromAt = fromOffset, toAt = toOffset;
  bool kernel = kernel_copy_pays(fromOffset, to, toOffset, count);
  std::vector<unsigned char> block;
  int step = 1;
  while (*done < count && step == 1) {
    const uint32_t left = count - *done;
    step = kernel ? kernel_copy(from, &fromAt, to, &toAt, left, done) : -1;
    if (step == -1) {
      kernel = false;
      step = block_copy(from, &fromAt, to, &toAt, left, block, done);
    }
  }
  // The bytes a writer keeps of its file are no longer all the file's.
  if (to.ahead.length != 0 && toOffset < to.ahead.start + to.ahead.length && toAt > to.ahead.start) to.ahead.length = 0;
  to.size = std::max(to.size, toAt);
  return step != -2;
}

void count_call(SystemCall call) { g_calls[static_cast<size_t>(call)].fetch_add(1, std::memory_order_relaxed); }

bool settle_pending(File &file) {
  if (file.pending.length == 0) return true;
  uint32_t unused = 0;
  const bool ok = write_after_run(file, nullptr, 0, &unused);
  if (ok && file.pending.length != 0) {
    if (file.batching) file.pending.length = 0;
    return fail_with(kErrorDiskFull);
  }
  return ok;
}

int64_t current_size(File &file) {
  if (file.writersExcluded) return file.pending.length != 0 ? std::max(file.size, file.pending.end()) : file.size;
  if (!settle_pending(file)) return -1;
  // A positioned file never uses its descriptor's offset, so asking the
  // descriptor for its end is free to move it; it costs less than fstat.
  count_call(SystemCall::Size);
  const int64_t size = lseek(file.fd, 0, SEEK_END);
  if (size < 0) {
    fail_errno();
    return -1;
  }
  file.size = size;
  return size;
}

int64_t descriptor_size(int fd) {
  struct stat status;
  count_call(SystemCall::Size);
  if (fstat(fd, &status) != 0) {
    fail_errno();
    return -1;
  }
  return status.st_size;
}

void forget_contents(File &file) {
  file.ahead.length = 0;
  file.pending.length = 0;
  if (file.map.bytes != nullptr) munmap(const_cast<unsigned char *>(file.map.bytes), file.map.length);
  file.map = {};
}

bool positioned_read(File &file, unsigned char *out, uint32_t count, uint32_t *done) {
  if (count == 0) return true;
  if (file.pending.length != 0 && !settle_pending(file)) return false;
  if (count >= kFileReadAheadSize || !file.writersExcluded) return read_direct(file, out, count, done);
  if (may_map(file) && !file.map.tried) map_whole_file(file);
  if (file.map.bytes != nullptr) {
    read_mapped(file, out, count, done);
    return true;
  }
  return read_buffered(file, out, count, done);
}

bool positioned_write(File &file, const unsigned char *in, uint32_t count, uint32_t *done) {
  if (count == 0) return true;
  bool joined = join_run(file, in, count);
  if (!joined) {
    // A write right after the run goes out with it; any other sends the run
    // first and may then start one of its own.
    const bool follows = file.pending.length != 0 && file.position == file.pending.end();
    if (!follows && !settle_pending(file)) return false;
    joined = !follows && join_run(file, in, count);
  }
  bool ok = true;
  if (joined) {
    *done = count;
  } else {
    ok = write_after_run(file, in, count, done);
  }
  file.position += *done;
  return ok;
}

bool end_write_batch(File &file) {
  const bool ok = settle_pending(file);
  file.batching = false;
  return ok;
}

bool stream_read(int fd, unsigned char *out, uint32_t count, uint32_t *done) {
  while (*done < count) {
    count_call(SystemCall::Read);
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
    count_call(SystemCall::Write);
    const ssize_t written = write(fd, in + *done, count - *done);
    note_descriptor_write(fd, in + *done, written);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno == EBADF ? fail_with(kErrorAccessDenied) : fail_errno();
    if (written == 0) break;
    *done += static_cast<uint32_t>(written);
  }
  return true;
}

}  // namespace platform::posix

namespace platform {

bool file_keeps_contents(File *file) { return file != nullptr && file->positioned && file->writersExcluded; }

FileSystemCalls file_system_calls() {
  using posix::g_calls;
  using posix::SystemCall;
  const auto load = [](SystemCall call) { return g_calls[static_cast<size_t>(call)].load(std::memory_order_relaxed); };
  return {load(SystemCall::Read),  load(SystemCall::Write),    load(SystemCall::Size), load(SystemCall::Map),
          load(SystemCall::Flush), load(SystemCall::LockHeld), load(SystemCall::Copy), load(SystemCall::KernelCopy)};
}

}  // namespace platform
