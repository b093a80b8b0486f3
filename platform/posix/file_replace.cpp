// Replacing a file so that its name never goes missing: the new contents are
// flushed in the target's own directory first, then one rename puts them in
// place, then the directory is flushed so that the rename itself lasts. A
// caller that knows what the target held checks it under the target's
// writer lock, which it holds until the rename is made and flushed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/posix/background_close.h"
#include "platform/posix/file_copy.h"
#include "platform/posix/file_errors.h"
#include "platform/posix/file_flush.h"
#include "platform/posix/file_recording.h"
#include "platform/posix/share_modes.h"
#include "platform/posix/staged_file.h"
#include "platform/posix/temp_claims.h"
#include "platform/posix/writer_lock.h"

namespace platform {

namespace {

using posix::fail_errno;
using posix::fail_with;
using posix::kWriteBits;
using posix::take_injected_fault;

struct Target {
  std::string path;  // with every link resolved
  struct stat status;
};

// What the caller knows of the target: the file, and what it held.
struct Expected {
  const FileIdentity *identity = nullptr;
  const FileStamp *stamp = nullptr;
  uint32_t waitMilliseconds = 0;
};

posix::FileKey key_of(const struct stat &status) { return {status.st_dev, status.st_ino}; }

FileIdentity identity_of(const struct stat &status) {
  return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

// The target's writer lock, on a description of its own that the share
// modes do not count (this process's holders of the file are refused
// before), held from the check until the descriptor closes. An editor that
// waits for the lock meanwhile takes it on the replaced file and finds its
// name leading to another.
class TargetLock {
 public:
  TargetLock() = default;
  // Once the name leads to the new file, this is the old one's last
  // descriptor, whose close frees its contents.
  ~TargetLock() {
    if (fd_ < 0) return;
    if (replaced_) {
      posix::close_in_background(fd_);
    } else {
      close(fd_);
    }
  }
  TargetLock(const TargetLock &) = delete;
  TargetLock &operator=(const TargetLock &) = delete;

  // Locks the target and checks that its name still leads to the file
  // expected, unchanged.
  bool take(const Target &target, const Expected &expected) {
    if (take_injected_fault(FileOperation::Lock)) return false;
    fd_ = open(target.path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) return fail_errno();
    if (!posix::lock_writer_descriptor(fd_, expected.waitMilliseconds)) return false;
    struct stat held;
    struct stat named;
    if (fstat(fd_, &held) != 0 || lstat(target.path.c_str(), &named) != 0) return fail_errno();
    if (!(key_of(held) == key_of(named)) || !(identity_of(held) == *expected.identity) ||
        !(posix::stamp_of(held) == *expected.stamp)) {
      return fail_with(kErrorFileInvalid);
    }
    // A handle that refuses writers keeps its file as it is; it would
    // otherwise go on editing one that no name leads to.
    if (posix::share_writers_refused(fd_, key_of(held))) return fail_with(kErrorSharingViolation);
    return true;
  }

  void replaced() { replaced_ = true; }

 private:
  int fd_ = -1;
  bool replaced_ = false;
};

// Windows refuses to replace a read-only file or one that is open without
// delete sharing, which no handle here grants. A file with other names would
// keep its old contents under them: two versions of one document.
bool find_target(const std::string &to, const FileIdentity *expected, Target *target) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(to.c_str(), nullptr), &std::free);
  if (resolved == nullptr) return fail_errno();
  target->path = resolved.get();
  if (lstat(target->path.c_str(), &target->status) != 0) return fail_errno();
  if (expected != nullptr && !(identity_of(target->status) == *expected)) return fail_with(kErrorFileInvalid);
  if (!S_ISREG(target->status.st_mode) || (target->status.st_mode & kWriteBits) == 0)
    return fail_with(kErrorAccessDenied);
  if (target->status.st_nlink > 1) return fail_with(kErrorNotSupported);
  if (posix::share_is_held(key_of(target->status))) return fail_with(kErrorSharingViolation);
  return true;
}

// With a stamp expected, `lock` holds the target from the check on.
bool rename_into_place(const std::string &from, const Target &target, const Expected &expected, TargetLock *lock) {
  if (expected.stamp != nullptr && !lock->take(target, expected)) return false;
  if (take_injected_fault(FileOperation::Replace)) return false;
  if (rename(from.c_str(), target.path.c_str()) != 0) return fail_errno();
  lock->replaced();
  posix::note_renamed(target.path);
  return true;
}

// The rename is made; what remains only makes it last.
bool settle(const Target &target) { return posix::flush_directory_of(target.path); }

bool fill_staged(int staged, const std::string &from, mode_t mode) {
  const int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return fail_errno();
  const bool copied = posix::copy_file_contents(source, staged);
  close(source);
  return copied && (fchmod(staged, mode) == 0 || fail_errno()) && posix::flush_descriptor(staged);
}

// A copy beside the target, complete and flushed before it has a name. What
// an earlier, killed replacement left there goes first.
bool stage_copy(const std::string &from, const Target &target, posix::StagedFile *staged) {
  temp_sweep(posix::directory_of(target.path), is_temp_name_beside);
  if (!posix::stage_open(target.path, S_IRUSR | S_IWUSR, staged)) return false;
  if (fill_staged(staged->fd, from, target.status.st_mode & posix::kCopiedModeBits) &&
      posix::stage_name(staged, target.path)) {
    return true;
  }
  const uint32_t error = last_error();
  posix::stage_drop(staged);
  return fail_with(error);
}

bool replace_with_copy(const std::string &from, const Target &target, const Expected &expected) {
  posix::StagedFile staged;
  if (!stage_copy(from, target, &staged)) return false;
  TargetLock lock;
  if (!rename_into_place(staged.name, target, expected, &lock)) {
    const uint32_t error = last_error();
    posix::stage_drop(&staged);
    return fail_with(error);
  }
  posix::stage_placed(&staged);
  const bool settled = settle(target);
  const uint32_t error = last_error();
  if (!file_delete(from)) return false;
  return settled || fail_with(error);
}

}  // namespace

bool file_replace(const std::string &from, const std::string &to, const FileIdentity *identity,
                  const FileStamp *unchangedSince, uint32_t wait_milliseconds) {
  if (unchangedSince != nullptr && identity == nullptr) return fail_with(kErrorInvalidParameter);
  const Expected expected{identity, unchangedSince, wait_milliseconds};
  Target target;
  if (!find_target(to, identity, &target)) return false;
  struct stat source;
  if (lstat(from.c_str(), &source) != 0) return fail_errno();
  if (!S_ISREG(source.st_mode)) return fail_with(kErrorAccessDenied);
  if (source.st_dev != target.status.st_dev) return replace_with_copy(from, target, expected);
  if (!posix::flush_path(from, 0)) return false;
  if (chmod(from.c_str(), target.status.st_mode & posix::kCopiedModeBits) != 0) return fail_errno();
  {
    TargetLock lock;
    if (rename_into_place(from, target, expected, &lock)) {
      posix::release_name(from);
      return settle(target);
    }
  }
  // One device may still be two mounts, between which no rename goes.
  return last_error() == posix::kErrorNotSameDevice && replace_with_copy(from, target, expected);
}

}  // namespace platform
