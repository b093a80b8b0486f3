#include "platform/win32/file_errors.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <mutex>

#include "platform/files.h"

namespace platform {

uint32_t last_error() { return GetLastError(); }
void set_last_error(uint32_t error) { SetLastError(error); }

}  // namespace platform

namespace platform::win32 {

namespace {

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

bool fail_with(uint32_t error) {
  SetLastError(error);
  return false;
}

std::atomic<uint32_t> g_armed_operations{0};

bool take_armed_fault(FileOperation operation) {
  Fault &fault = g_faults[static_cast<size_t>(operation)];
  uint32_t error = 0;
  {
    std::lock_guard<std::mutex> lock(g_fault_mutex);
    if (fault.countdown <= 0 || --fault.countdown != 0) return false;
    fault.taken = true;
    if (fault.sticky) {
      fault.countdown = 1;
    } else {
      g_armed_operations.fetch_and(~operation_bit(operation), std::memory_order_release);
    }
    error = fault.error;
  }
  // Set once the lock is gone: releasing it is a system call of its own.
  SetLastError(error);
  return true;
}

}  // namespace platform::win32

namespace platform {

// A value cast from outside the enumeration names no operation: it sets
// nothing.
void inject_file_fault(FileOperation operation, int which_call, uint32_t error, bool sticky) {
  const auto index = static_cast<size_t>(operation);
  if (index >= win32::kFileOperationCount) return;
  win32::Fault &fault = win32::g_faults[index];
  std::lock_guard<std::mutex> lock(win32::g_fault_mutex);
  fault.countdown = which_call > 0 ? which_call : 0;
  fault.error = error;
  fault.sticky = sticky;
  fault.taken = false;
  const uint32_t bit = win32::operation_bit(operation);
  if (fault.countdown > 0) {
    win32::g_armed_operations.fetch_or(bit, std::memory_order_release);
  } else {
    win32::g_armed_operations.fetch_and(~bit, std::memory_order_release);
  }
}

bool file_fault_taken(FileOperation operation) {
  const auto index = static_cast<size_t>(operation);
  if (index >= win32::kFileOperationCount) return false;
  std::lock_guard<std::mutex> lock(win32::g_fault_mutex);
  return win32::g_faults[index].taken;
}

void clear_file_faults() {
  for (size_t index = 0; index < win32::kFileOperationCount; ++index)
    inject_file_fault(static_cast<FileOperation>(index), 0, 0);
}

}  // namespace platform
