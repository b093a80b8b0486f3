#include "platform/posix/file_errors.h"

#include <cerrno>
#include <cstring>
#include <mutex>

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

struct Fault {
  int countdown = 0;
  uint32_t error = 0;
};

std::mutex g_fault_mutex;
Fault g_faults[static_cast<int>(FileOp::Count)];

constexpr const char *kOpNames[] = {"open", "read", "write", "seek", "close", "delete", "rename"};
static_assert(sizeof kOpNames / sizeof kOpNames[0] == static_cast<int>(FileOp::Count));

}  // namespace

uint32_t win32_error_from_errno(int error) {
  for (const ErrnoRow &row : kErrnoRows) {
    if (row.error == error) return row.win32;
  }
  return kErrorGenFailure;
}

bool fail_errno() { return fail_with(win32_error_from_errno(errno)); }

bool fail_with(uint32_t error) {
  set_last_error(error);
  return false;
}

bool take_injected_fault(FileOp op) {
  std::lock_guard<std::mutex> lock(g_fault_mutex);
  Fault &fault = g_faults[static_cast<int>(op)];
  if (fault.countdown <= 0 || --fault.countdown != 0) return false;
  set_last_error(fault.error);
  return true;
}

}  // namespace platform::posix

namespace platform {

void inject_file_fault(const char *operation, int n, uint32_t error) {
  if (operation == nullptr) return;
  for (int i = 0; i < static_cast<int>(posix::FileOp::Count); ++i) {
    if (std::strcmp(operation, posix::kOpNames[i]) != 0) continue;
    std::lock_guard<std::mutex> lock(posix::g_fault_mutex);
    posix::g_faults[i] = {n > 0 ? n : 0, error};
  }
}

}  // namespace platform
