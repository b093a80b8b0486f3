// Rename with the semantics of a Windows file move: an existing target is
// refused, a file that is open cannot be moved, and a move to another
// filesystem copies the file and removes the original.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/posix/file_copy.h"
#include "platform/posix/file_errors.h"
#include "platform/posix/file_recording.h"
#include "platform/posix/share_modes.h"

namespace platform {

namespace {

using posix::fail_errno;
using posix::fail_with;

bool move_across_filesystems(const std::string &from, const std::string &to) {
  int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return fail_errno();
  struct stat status;
  if (fstat(source, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(source);
    return fail_with(kErrorAccessDenied);
  }
  int target = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & posix::kCopiedModeBits);
  if (target < 0) {
    const int error = errno;
    close(source);
    return error == EEXIST ? fail_with(posix::kErrorAlreadyExists) : fail_with(posix::win32_error_from_errno(error));
  }
  bool copied = posix::copy_file_contents(source, target);
  close(source);
  if (close(target) != 0 && copied) copied = posix::fail_errno();
  if (!copied) {
    const uint32_t error = last_error();
    unlink(to.c_str());
    return fail_with(error);
  }
  posix::note_renamed(to);
  if (unlink(from.c_str()) != 0) return fail_errno();
  return true;
}

// Filesystems without RENAME_NOREPLACE get a check before the rename; the
// window between the two is accepted there.
bool rename_checked(const std::string &from, const std::string &to) {
  struct stat status;
  if (lstat(to.c_str(), &status) == 0) return fail_with(posix::kErrorAlreadyExists);
  if (rename(from.c_str(), to.c_str()) == 0) {
    posix::note_renamed(to);
    return true;
  }
  return errno == EXDEV ? move_across_filesystems(from, to) : fail_errno();
}

}  // namespace

bool file_rename(const std::string &from, const std::string &to) {
  if (posix::take_injected_fault(FileOperation::Rename)) return false;
  struct stat status;
  if (stat(from.c_str(), &status) == 0 && posix::share_is_held({status.st_dev, status.st_ino})) {
    return fail_with(kErrorSharingViolation);
  }
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    posix::note_renamed(to);
    return true;
  }
  switch (errno) {
    case EEXIST: return fail_with(posix::kErrorAlreadyExists);
    case EXDEV: return move_across_filesystems(from, to);
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP: return rename_checked(from, to);
    default: return fail_errno();
  }
}

}  // namespace platform
