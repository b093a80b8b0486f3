#include "platform/posix/file_errors.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file_names.h"
#include "platform/files.h"

namespace platform {

namespace {
thread_local uint32_t t_last_error = kErrorSuccess;
}

uint32_t last_error() { return t_last_error; }
void set_last_error(uint32_t error) { t_last_error = error; }

}  // namespace platform

namespace platform::posix {

namespace {

struct ErrnoRow {
  int error;
  uint32_t win32;
};

// EBADF is the one entry that depends on the operation: a write through a
// descriptor without write access is access denied on Windows, and writes
// translate it themselves before they get here.
constexpr ErrnoRow kErrnoRows[] = {
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorPathNotFound},
    {ELOOP, kErrorPathNotFound},
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EROFS, kErrorAccessDenied},
    {EISDIR, kErrorAccessDenied},
    {EEXIST, kErrorFileExists},
    {ENOSPC, kErrorDiskFull},
    {EDQUOT, kErrorDiskFull},
    {EMFILE, kErrorTooManyOpenFiles},
    {ENFILE, kErrorTooManyOpenFiles},
    {ENOMEM, kErrorNotEnoughMemory},
    {ENAMETOOLONG, kErrorFilenameExcedRange},
    {EINVAL, kErrorInvalidParameter},
    {EBADF, kErrorInvalidHandle},
    {EBUSY, kErrorSharingViolation},
    {ETXTBSY, kErrorSharingViolation},
    {EAGAIN, kErrorLockViolation},
    {EDEADLK, kErrorLockViolation},
    {ENOLCK, kErrorSharingBufferExceeded},
    {EXDEV, kErrorNotSameDevice},
    {ENOTEMPTY, kErrorDirNotEmpty},
    {EFBIG, kErrorFileTooLarge},
    {EPIPE, kErrorBrokenPipe},
    {ENOSYS, kErrorInvalidFunction},
    {EOPNOTSUPP, kErrorInvalidFunction},
};

}  // namespace

uint32_t win32_error_from_errno(int error) {
  for (const ErrnoRow &row : kErrnoRows) {
    if (row.error == error) return row.win32;
  }
  return kErrorGenFailure;
}

bool fail_errno() { return fail_with(win32_error_from_errno(errno)); }

}  // namespace platform::posix

namespace platform {

namespace {

// Numbers that no errno maps to, or that several do: the errno that reads best.
constexpr posix::ErrnoRow kWordingRows[] = {
    {EIO, kErrorGenFailure},
    {ENOTSUP, kErrorNotSupported},
    {EEXIST, posix::kErrorAlreadyExists},
};

}  // namespace

std::string error_message(uint32_t error) {
  for (const posix::ErrnoRow &row : kWordingRows) {
    if (row.win32 == error) return std::strerror(row.error);
  }
  for (const posix::ErrnoRow &row : posix::kErrnoRows) {
    if (row.win32 == error) return std::strerror(row.error);
  }
  return "system error " + std::to_string(error);
}

}  // namespace platform
