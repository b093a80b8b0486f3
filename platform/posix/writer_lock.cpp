// The writer lock, the barrier flush, the stamp and the truncation of an
// open file: what an edit of the driver needs of the files service beyond
// reads and writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/posix/file_errors.h"
#include "platform/posix/file_io.h"
#include "platform/posix/file_record.h"
#include "platform/posix/file_recording.h"
#include "platform/posix/share_modes.h"
#include "platform/posix/writer_lock.h"

namespace platform {

namespace {

using posix::fail_errno;
using posix::fail_with;
using posix::take_injected_fault;

// One byte beside the share-mode bytes (share_modes.cpp), far beyond any
// 32-bit file position, held exclusively by the writer.
constexpr off_t kWriterLockByte = (off_t{1} << 62) + 16;

// The lock's answer: taken, held by another description, or not offered.
enum class Attempt { Taken, Held, Unsupported, Failed };

Attempt try_writer_lock(int fd, short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kWriterLockByte;
  lock.l_len = 1;
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return Attempt::Taken;
  if (errno == EAGAIN || errno == EACCES) return Attempt::Held;
  if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP) return Attempt::Unsupported;
  return Attempt::Failed;
}

// Tries the lock of `type` until it is taken or the wait is over. Short
// naps first: an edit holds the lock for microseconds to milliseconds, a
// whole command for longer.
Attempt wait_for_lock(int fd, short type, uint32_t wait_milliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait_milliseconds);
  auto nap = std::chrono::microseconds(200);
  for (;;) {
    const Attempt attempt = try_writer_lock(fd, type);
    if (attempt != Attempt::Held) return attempt;
    posix::count_call(posix::SystemCall::LockHeld);
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return Attempt::Held;
    std::this_thread::sleep_for(std::min<Clock::duration>(nap, deadline - now));
    nap = std::min<std::chrono::microseconds>(nap * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace

namespace posix {

bool lock_writer_descriptor(int fd, uint32_t wait_milliseconds) {
  switch (wait_for_lock(fd, F_WRLCK, wait_milliseconds)) {
    case Attempt::Taken:
    case Attempt::Unsupported: return true;
    case Attempt::Held: return fail_with(kErrorLockViolation);
    case Attempt::Failed: break;
  }
  return fail_errno();
}

FileStamp stamp_of(const struct stat &status) {
  const auto nanoseconds = [](const timespec &t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
  return {static_cast<uint64_t>(status.st_size), nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

}  // namespace posix

bool file_lock_writer(File *file, uint32_t wait_milliseconds) {
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  if (take_injected_fault(FileOperation::Lock)) return false;
  if (!(file->access & kAccessWrite)) return fail_with(kErrorAccessDenied);
  return posix::lock_writer_descriptor(file->fd, wait_milliseconds);
}

void file_unlock_writer(File *file) {
  if (file != nullptr) try_writer_lock(file->fd, F_UNLCK);
}

bool file_hold_off_writers(File *file, uint32_t wait_milliseconds) {
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  switch (wait_for_lock(file->fd, F_RDLCK, wait_milliseconds)) {
    case Attempt::Taken: return true;
    case Attempt::Held: return fail_with(kErrorLockViolation);
    case Attempt::Unsupported:
    case Attempt::Failed: break;
  }
  return fail_errno();
}

void file_let_writers_in(File *file) { file_unlock_writer(file); }

bool file_writers_refused(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat status;
  bool refused = false;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
    refused = posix::share_writers_refused(fd, {status.st_dev, status.st_ino});
  close(fd);
  if (refused) fail_with(kErrorSharingViolation);
  return refused;
}

bool file_flush_data(File *file) {
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  if (take_injected_fault(FileOperation::Flush)) return false;
  if (!posix::settle_pending(*file)) return false;
  posix::count_call(posix::SystemCall::Flush);
  if (fdatasync(file->fd) != 0) return fail_errno();
  posix::note_flush(file->key);
  return true;
}

bool file_truncate(File *file, uint64_t size) {
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  if (take_injected_fault(FileOperation::Truncate)) return false;
  if (!(file->access & kAccessWrite)) return fail_with(kErrorAccessDenied);
  if (!posix::settle_pending(*file)) return false;
  posix::forget_contents(*file);
  if (ftruncate(file->fd, static_cast<off_t>(size)) != 0) return fail_errno();
  posix::note_truncate(file->key, size);
  file->size = static_cast<int64_t>(size);
  return true;
}

bool file_stamp(File *file, FileStamp *stamp) {
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  if (!posix::settle_pending(*file)) return false;
  struct stat status;
  if (fstat(file->fd, &status) != 0) return fail_errno();
  *stamp = posix::stamp_of(status);
  return true;
}

bool file_mark_changed(File *file, const FileStamp &before, FileStamp *after) {
  if (!file_stamp(file, after)) return false;
  if (after->modified != before.modified) return true;
  timespec fine = {};
  clock_gettime(CLOCK_REALTIME, &fine);
  const int64_t at = std::max<int64_t>(int64_t{fine.tv_sec} * 1000000000 + fine.tv_nsec, before.modified + 1);
  const timespec times[2] = {{0, UTIME_OMIT},
                             {static_cast<time_t>(at / 1000000000), static_cast<long>(at % 1000000000)}};
  futimens(file->fd, times);
  return file_stamp(file, after);
}

bool file_writers_excluded(const File *file) { return file != nullptr && file->writersExcluded; }

bool file_readers_excluded(const File *file) { return file != nullptr && file->readersExcluded; }

bool file_still_named(const File *file, const std::string &path) {
  struct stat named;
  return file != nullptr && stat(path.c_str(), &named) == 0 && posix::FileKey{named.st_dev, named.st_ino} == file->key;
}

}  // namespace platform
