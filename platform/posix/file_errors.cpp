#include "platform/posix/file_errors.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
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

constexpr size_t kFileOperationCount = static_cast<size_t>(FileOperation::Replace) + 1;

// Only setting a fault and counting one down take the lock; an operation
// without a fault answers from its bit in g_armed_operations alone.
struct Fault {
  int countdown = 0;
  uint32_t error = 0;
  bool sticky = false;
  bool taken = false;
};

std::mutex g_fault_mutex;
Fault g_faults[kFileOperationCount];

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

std::atomic<uint32_t> g_armed_operations{0};

bool take_armed_fault(FileOperation operation) {
  Fault &fault = g_faults[static_cast<size_t>(operation)];
  std::lock_guard<std::mutex> lock(g_fault_mutex);
  if (fault.countdown <= 0 || --fault.countdown != 0) return false;
  fault.taken = true;
  if (fault.sticky) {
    fault.countdown = 1;
  } else {
    g_armed_operations.fetch_and(~operation_bit(operation), std::memory_order_release);
  }
  set_last_error(fault.error);
  return true;
}

}  // namespace platform::posix

namespace platform {

// A value cast from outside the enumeration names no operation: it sets
// nothing.
void inject_file_fault(FileOperation operation, int which_call, uint32_t error, bool sticky) {
  const auto index = static_cast<size_t>(operation);
  if (index >= posix::kFileOperationCount) return;
  posix::Fault &fault = posix::g_faults[index];
  std::lock_guard<std::mutex> lock(posix::g_fault_mutex);
  fault.countdown = which_call > 0 ? which_call : 0;
  fault.error = error;
  fault.sticky = sticky;
  fault.taken = false;
  if (fault.countdown > 0) {
    posix::g_armed_operations.fetch_or(posix::operation_bit(operation), std::memory_order_release);
  } else {
    posix::g_armed_operations.fetch_and(~posix::operation_bit(operation), std::memory_order_release);
  }
}

bool file_fault_taken(FileOperation operation) {
  const auto index = static_cast<size_t>(operation);
  if (index >= posix::kFileOperationCount) return false;
  std::lock_guard<std::mutex> lock(posix::g_fault_mutex);
  return posix::g_faults[index].taken;
}

void clear_file_faults() {
  for (size_t index = 0; index < posix::kFileOperationCount; ++index)
    inject_file_fault(static_cast<FileOperation>(index), 0, 0);
}

}  // namespace platform
