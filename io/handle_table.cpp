#include "io/handle_table.h"

#include <deque>
#include <mutex>
#include <vector>

namespace {

// Handles are positive 32-bit integers, as the callers' I/O table declares
// them. That the largest equals the largest file offset comes only from
// both being signed 32-bit numbers: a handle is no position, and the two
// limits stay apart.
constexpr uint32_t kLargestHandle = 0x7FFFFFFF;

// A handle is a slot number plus one in its low bits and the slot's
// generation above them, so a handle that was closed does not name the next
// file opened in its slot: a late close or read through it finds nothing.
// Free slots are reused oldest first, which spreads the reuse further.
constexpr uint32_t kSlotBits = 20;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kGenerationMask = kLargestHandle >> kSlotBits;
constexpr size_t kMaxSlots = kSlotMask;  // slot + 1 must fit the low bits
static_assert(((kGenerationMask << kSlotBits) | kSlotMask) == kLargestHandle);

struct Slot {
  IOFile *record = nullptr;
  uint32_t generation = 0;
};

// Documents on different threads open and close files concurrently; unlike
// an address, a table slot needs a lock.
std::mutex g_mutex;
std::vector<Slot> g_slots;
std::deque<uint32_t> g_free;

int32_t handle_of(uint32_t slot) { return static_cast<int32_t>((g_slots[slot].generation << kSlotBits) | (slot + 1)); }

bool slot_of(int32_t handle, size_t *slot) {
  if (handle <= 0) return false;
  const uint32_t bits = static_cast<uint32_t>(handle);
  const uint32_t low = bits & kSlotMask;
  if (low == 0 || low > g_slots.size()) return false;
  *slot = low - 1;
  const Slot &entry = g_slots[*slot];
  return entry.record != nullptr && entry.generation == (bits >> kSlotBits);
}

}  // namespace

int32_t HandleTableAdd(IOFile *record) {
  if (record == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  try {
    if (!g_free.empty()) {
      const uint32_t slot = g_free.front();
      g_free.pop_front();
      g_slots[slot].record = record;
      return handle_of(slot);
    }
    if (g_slots.size() >= kMaxSlots) return 0;
    g_slots.push_back(Slot{record, 0});
    return handle_of(static_cast<uint32_t>(g_slots.size() - 1));
  } catch (...) {
    return 0;
  }
}

IOFile *HandleTableLookup(int32_t handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  size_t slot = 0;
  return slot_of(handle, &slot) ? g_slots[slot].record : nullptr;
}

void HandleTableRemove(int32_t handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  size_t slot = 0;
  if (!slot_of(handle, &slot)) return;
  Slot &entry = g_slots[slot];
  entry.record = nullptr;
  entry.generation = (entry.generation + 1) & kGenerationMask;
  try {
    g_free.push_back(static_cast<uint32_t>(slot));
  } catch (...) {
    // Without memory for the free list the slot stays unused; nothing is lost.
  }
}
