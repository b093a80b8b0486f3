#include "io/handle_table.h"

#include <mutex>
#include <vector>

namespace {

constexpr size_t kMaxHandles = 0x7FFFFFFF;

// Documents on different threads open and close files concurrently; unlike
// an address, a table slot needs a lock.
std::mutex g_mutex;
std::vector<IOFile *> g_records;
std::vector<uint32_t> g_free;

bool slot_of(int32_t handle, size_t *slot) {
  if (handle <= 0 || static_cast<size_t>(handle) > g_records.size()) return false;
  *slot = static_cast<size_t>(handle) - 1;
  return g_records[*slot] != nullptr;
}

}  // namespace

int32_t HandleTableAdd(IOFile *record) {
  if (record == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  try {
    if (!g_free.empty()) {
      const uint32_t slot = g_free.back();
      g_free.pop_back();
      g_records[slot] = record;
      return static_cast<int32_t>(slot + 1);
    }
    if (g_records.size() >= kMaxHandles) return 0;
    // Reserving first keeps HandleTableRemove from ever needing memory.
    g_free.reserve(g_records.size() + 1);
    g_records.push_back(record);
    return static_cast<int32_t>(g_records.size());
  } catch (...) {
    return 0;
  }
}

IOFile *HandleTableLookup(int32_t handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  size_t slot = 0;
  return slot_of(handle, &slot) ? g_records[slot] : nullptr;
}

void HandleTableRemove(int32_t handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  size_t slot = 0;
  if (!slot_of(handle, &slot)) return;
  g_records[slot] = nullptr;
  g_free.push_back(static_cast<uint32_t>(slot));
}
