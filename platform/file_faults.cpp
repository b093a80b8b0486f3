#include "platform/file_faults.h"

#include <cstddef>
#include <mutex>

namespace platform::file_seam {

namespace {

constexpr size_t kFileOperationCount = static_cast<size_t>(FileOperation::Truncate) + 1;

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
  set_last_error(error);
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
  // Set once the lock is gone: on Windows releasing it may touch the
  // thread's last error.
  set_last_error(error);
  return true;
}

}  // namespace platform::file_seam

namespace platform {

// A value cast from outside the enumeration names no operation: it sets
// nothing.
void inject_file_fault(FileOperation operation, int which_call, uint32_t error, bool sticky) {
  using namespace file_seam;
  const auto index = static_cast<size_t>(operation);
  if (index >= kFileOperationCount) return;
  Fault &fault = g_faults[index];
  std::lock_guard<std::mutex> lock(g_fault_mutex);
  fault.countdown = which_call > 0 ? which_call : 0;
  fault.error = error;
  fault.sticky = sticky;
  fault.taken = false;
  if (fault.countdown > 0) {
    g_armed_operations.fetch_or(operation_bit(operation), std::memory_order_release);
  } else {
    g_armed_operations.fetch_and(~operation_bit(operation), std::memory_order_release);
  }
}

bool file_fault_taken(FileOperation operation) {
  using namespace file_seam;
  const auto index = static_cast<size_t>(operation);
  if (index >= kFileOperationCount) return false;
  std::lock_guard<std::mutex> lock(g_fault_mutex);
  return g_faults[index].taken;
}

void clear_file_faults() {
  for (size_t index = 0; index < file_seam::kFileOperationCount; ++index)
    inject_file_fault(static_cast<FileOperation>(index), 0, 0);
}

}  // namespace platform
