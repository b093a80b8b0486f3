// Files service on POSIX descriptors. Windows semantics the driver relies on
// are emulated here: share modes (share_modes.cpp), the read-only attribute
// as "no write permission bit" (it binds root too, as the attribute binds
// administrators), create-new and replace dispositions, 32-bit seeks, and a
// rename that refuses an existing target and moves across filesystems.
// A regular file's position lives in the File, not in its descriptor, so
// that a seek costs no system call; reads and writes are in file_io.cpp.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "platform/posix/file_copy.h"
#include "platform/posix/file_errors.h"
#include "platform/posix/file_io.h"
#include "platform/posix/file_record.h"
#include "platform/posix/file_recording.h"
#include "platform/posix/share_modes.h"
#include "platform/posix/temp_claims.h"

namespace platform {

namespace {

using posix::fail_errno;
using posix::fail_with;
using posix::kWriteBits;
using posix::take_injected_fault;

// A seek may reach every 32-bit position but the one that reports failure.
constexpr int64_t kLastSeekPosition = kSeekFailed - 1;

constexpr mode_t kCreateModeReadOnly = S_IRUSR | S_IRGRP | S_IROTH;
constexpr mode_t kCreateModeReadWrite = kCreateModeReadOnly | kWriteBits;

mode_t create_mode(uint32_t attributes) {
  const bool readOnly = (attributes & kAttrReadOnly) != 0;
  if (attributes & kAttrTemporary) return readOnly ? S_IRUSR : S_IRUSR | S_IWUSR;
  return readOnly ? kCreateModeReadOnly : kCreateModeReadWrite;
}

// Set by tests only; empty means the system's own.
std::string g_tempDirectoryOverride;

// Another program may delete the file between an exclusive create that
// finds it and the open that follows; a few more tries win that race.
constexpr int kCreateAttempts = 8;

bool has_write_bits(const struct stat &status) { return (status.st_mode & kWriteBits) != 0; }

struct Descriptor {
  int fd = -1;
  bool created = false;
};

// A file created fresh is told apart from one replaced: only an existing
// file is checked against its read-only mark and its other holders.
Descriptor open_descriptor(const std::string &path, int flags, Disposition disposition, mode_t mode) {
  Descriptor descriptor;
  if (disposition == Disposition::OpenExisting) {
    descriptor.fd = open(path.c_str(), flags);
    return descriptor;
  }
  // A new file is made where the name is free, never through a link planted
  // there (O_EXCL refuses one already; O_NOFOLLOW says so twice). What it
  // makes is a regular file, which needs no O_NONBLOCK against a FIFO.
  const int createFlags =
      (flags & ~O_NONBLOCK) | O_CREAT | O_EXCL | (disposition == Disposition::CreateNew ? O_NOFOLLOW : 0);
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    descriptor.fd = open(path.c_str(), createFlags, mode);
    if (descriptor.fd >= 0) {
      descriptor.created = true;
      return descriptor;
    }
    if (errno != EEXIST || disposition == Disposition::CreateNew) return descriptor;
    descriptor.fd = open(path.c_str(), flags);
    if (descriptor.fd >= 0 || errno != ENOENT) return descriptor;
  }
  return descriptor;
}

// Opening without O_NONBLOCK would hang on a FIFO with no other end.
bool make_blocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool refuse_existing(const struct stat &status, uint32_t access, Disposition disposition) {
  if (S_ISDIR(status.st_mode)) return true;
  const bool replaces = disposition == Disposition::CreateAlways;
  return !has_write_bits(status) && ((access & kAccessWrite) || replaces);
}

bool replace_contents(int fd, uint32_t attributes, off_t size) {
  if (size != 0 && ftruncate(fd, 0) != 0) return false;
  posix::note_descriptor_truncate(fd, 0);
  if (attributes & kAttrReadOnly) {
    struct stat status;
    if (fstat(fd, &status) != 0 || fchmod(fd, status.st_mode & ~kWriteBits) != 0) return false;
  }
  return true;
}

File *close_and_fail(int fd, uint32_t error) {
  close(fd);
  set_last_error(error);
  return nullptr;
}

}  // namespace

File *file_open(const std::string &path, uint32_t access, uint32_t share, Disposition disposition,
                uint32_t attributes) {
  if (take_injected_fault(FileOperation::Open)) return nullptr;
  const bool needs_write = (access & kAccessWrite) || disposition == Disposition::CreateAlways;
  const int flags = (needs_write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const mode_t mode = create_mode(attributes);
  Descriptor descriptor = open_descriptor(path, flags, disposition, mode);
  if (descriptor.fd < 0) {
    fail_errno();
    return nullptr;
  }
  // A create that fails after the file came into being leaves nothing behind.
  auto fail_open = [&](uint32_t error) {
    if (descriptor.created) unlink(path.c_str());
    return close_and_fail(descriptor.fd, error);
  };
  struct stat status;
  if (fstat(descriptor.fd, &status) != 0 || (!descriptor.created && !make_blocking(descriptor.fd))) {
    return fail_open(posix::win32_error_from_errno(errno));
  }
  if (!descriptor.created && refuse_existing(status, access, disposition)) {
    return close_and_fail(descriptor.fd, kErrorAccessDenied);
  }

  File *file = new (std::nothrow) File;
  if (file == nullptr) return fail_open(kErrorNotEnoughMemory);
  file->fd = descriptor.fd;
  file->access = access;
  file->key = {status.st_dev, status.st_ino};
  file->positioned = S_ISREG(status.st_mode);
  file->size = status.st_size;
  bool acrossProcesses = false;
  if (!posix::share_claim(descriptor.fd, file->key, access, share, file, &acrossProcesses)) {
    const uint32_t error = last_error();
    delete file;
    return fail_open(error);
  }
  file->writersExcluded = file->positioned && acrossProcesses && !(share & kShareWrite);
  file->readersExcluded = file->positioned && acrossProcesses && !(share & kShareRead);
  // An empty file is not truncated: ext4 takes the truncation of a file to
  // nothing for a replacement and writes the file back at its close, a
  // flush per file that a command making thousands (split) cannot afford.
  if (!descriptor.created && disposition == Disposition::CreateAlways) {
    const bool replaced = replace_contents(descriptor.fd, attributes, status.st_size);
    const uint32_t error = posix::win32_error_from_errno(errno);
    file->size = 0;
    if (!replaced) {
      posix::share_release(file->key, file);
      delete file;
      return close_and_fail(descriptor.fd, error);
    }
  }
  return file;
}

bool file_read(File *file, void *buffer, uint32_t count, uint32_t *got) {
  *got = 0;
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  if (!(file->access & kAccessRead)) return fail_with(kErrorAccessDenied);
  if (take_injected_fault(FileOperation::Read)) return false;
  // The kernel refuses a null buffer of any size; so does the service, before
  // a read-ahead or a mapping would copy into it.
  if (buffer == nullptr && count != 0) return fail_with(posix::win32_error_from_errno(EFAULT));
  auto *bytes = static_cast<unsigned char *>(buffer);
  return file->positioned ? posix::positioned_read(*file, bytes, count, got)
                          : posix::stream_read(file->fd, bytes, count, got);
}

// Only regular files have offsets to copy between.
bool file_copy_range(File *from, uint64_t fromOffset, File *to, uint64_t toOffset, uint32_t count, uint32_t *copied) {
  *copied = 0;
  if (from == nullptr || to == nullptr) return fail_with(kErrorInvalidHandle);
  if (!(from->access & kAccessRead) || !(to->access & kAccessWrite)) return fail_with(kErrorAccessDenied);
  if (!from->positioned || !to->positioned) return fail_with(kErrorInvalidFunction);
  constexpr uint64_t kLargestOffset = INT64_MAX;
  if (fromOffset > kLargestOffset - count || toOffset > kLargestOffset - count)
    return fail_with(kErrorInvalidParameter);
  if (take_injected_fault(FileOperation::Read) || take_injected_fault(FileOperation::Write)) return false;
  return posix::copy_range(*from, static_cast<int64_t>(fromOffset), *to, static_cast<int64_t>(toOffset), count, copied);
}

bool file_write(File *file, const void *buffer, uint32_t count, uint32_t *written) {
  *written = 0;
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  if (!(file->access & kAccessWrite)) return fail_with(kErrorAccessDenied);
  if (take_injected_fault(FileOperation::Write)) return false;
  if (buffer == nullptr && count != 0) return fail_with(posix::win32_error_from_errno(EFAULT));
  const auto *bytes = static_cast<const unsigned char *>(buffer);
  return file->positioned ? posix::positioned_write(*file, bytes, count, written)
                          : posix::stream_write(file->fd, bytes, count, written);
}

uint32_t file_seek(File *file, int32_t distance, int32_t method) {
  const auto fails = [](uint32_t error) {
    set_last_error(error);
    return kSeekFailed;
  };
  if (file == nullptr) return fails(kErrorInvalidHandle);
  if (take_injected_fault(FileOperation::Seek)) return kSeekFailed;
  int64_t origin = 0;
  if (method == kSeekCurrent) {
    origin = file->positioned ? file->position : lseek(file->fd, 0, SEEK_CUR);
  } else if (method == kSeekEnd) {
    origin = file->positioned ? posix::current_size(*file) : posix::descriptor_size(file->fd);
    if (origin < 0) return kSeekFailed;
  } else if (method != kSeekBegin) {
    return fails(kErrorInvalidParameter);
  }
  if (origin < 0) return fails(posix::win32_error_from_errno(errno));
  const int64_t target = origin + distance;
  if (target < 0) return fails(kErrorNegativeSeek);
  if (target > kLastSeekPosition) return fails(kErrorInvalidParameter);
  if (file->positioned) {
    file->position = target;
  } else if (lseek(file->fd, target, SEEK_SET) < 0) {
    return fails(posix::win32_error_from_errno(errno));
  }
  return static_cast<uint32_t>(target);
}

FileIdentity file_identity(const File *file) {
  if (file == nullptr) return {};
  return {static_cast<uint64_t>(file->key.dev), static_cast<uint64_t>(file->key.ino)};
}

// The descriptor is released even when close reports an error (Linux frees
// it either way), so the File is gone after every call.
bool file_close(File *file) {
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  const bool settled = posix::settle_pending(*file);
  const uint32_t settle_error = settled ? kErrorSuccess : last_error();
  posix::forget_contents(*file);
  posix::share_release(file->key, file);
  const int result = close(file->fd);
  const int close_errno = errno;
  delete file;
  if (take_injected_fault(FileOperation::Close)) return false;
  if (!settled) return fail_with(settle_error);
  if (result != 0 && close_errno != EINTR) return fail_with(posix::win32_error_from_errno(close_errno));
  return true;
}

// Windows refuses to delete a file that is open (no handle here shares
// deletion) or read-only; both are kept.
bool file_delete(const std::string &path) {
  if (take_injected_fault(FileOperation::Delete)) return false;
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return fail_errno();
  if (S_ISDIR(status.st_mode)) return fail_with(kErrorAccessDenied);
  if (posix::share_is_held({status.st_dev, status.st_ino})) return fail_with(kErrorSharingViolation);
  if (S_ISREG(status.st_mode) && !has_write_bits(status)) return fail_with(kErrorAccessDenied);
  if (unlink(path.c_str()) != 0) return fail_errno();
  posix::release_name(path);
  return true;
}

bool file_flush(File *file) {
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  if (take_injected_fault(FileOperation::Flush)) return false;
  if (!posix::settle_pending(*file)) return false;
  posix::count_call(posix::SystemCall::Flush);
  if (fsync(file->fd) != 0) return fail_errno();
  posix::note_flush(file->key);
  return true;
}

void file_begin_write_batch(File *file) {
  if (file != nullptr && file->positioned) file->batching = true;
}

bool file_end_write_batch(File *file) {
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  return !file->positioned || posix::end_write_batch(*file);
}

std::string temp_directory() {
  const char *dir = std::getenv("TMPDIR");
  std::string path = !g_tempDirectoryOverride.empty()   ? g_tempDirectoryOverride
                     : (dir != nullptr && *dir != '\0') ? dir
                                                        : "/tmp";
  if (path.back() != '/') path += '/';
  return path;
}

void override_temp_directory_for_tests(const std::string &directory) { g_tempDirectoryOverride = directory; }

}  // namespace platform
