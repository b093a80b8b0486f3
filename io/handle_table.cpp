#include "io/handle_table.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <new>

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

// Every read, write and seek looks its handle up, from whichever thread
// runs the document, while other threads open and close files. So a lookup
// takes no lock: slots live in chunks that never move or go away, and each
// slot publishes the handle it currently answers to. Adding and removing
// handles (an open, a close) still take the lock among themselves.
constexpr uint32_t kChunkBits = 10;
constexpr size_t kChunkSlots = size_t{1} << kChunkBits;
constexpr size_t kChunkCount = (kMaxSlots + kChunkSlots - 1) / kChunkSlots;

struct Slot {
  // The handle this slot answers to, 0 while free. Set after `record`, so a
  // lookup that sees its handle here sees the record that goes with it.
  std::atomic<int32_t> live{0};
  std::atomic<IOFile *> record{nullptr};
  uint32_t generation = 0;  // under the lock
};

std::atomic<Slot *> g_chunks[kChunkCount];

std::mutex g_mutex;
size_t g_used = 0;  // slots handed out so far, under the lock
std::deque<uint32_t> g_free;

// Under the lock; null when a new chunk cannot be had.
Slot *slot_at(uint32_t slot) {
  std::atomic<Slot *> &chunk = g_chunks[slot >> kChunkBits];
  Slot *slots = chunk.load(std::memory_order_relaxed);
  if (slots == nullptr) {
    slots = new (std::nothrow) Slot[kChunkSlots];
    if (slots == nullptr) return nullptr;
    chunk.store(slots, std::memory_order_release);
  }
  return &slots[slot & (kChunkSlots - 1)];
}

int32_t handle_of(uint32_t slot, uint32_t generation) {
  return static_cast<int32_t>((generation << kSlotBits) | (slot + 1));
}

// Without the lock: the slot a handle names, or null.
Slot *find_slot(int32_t handle) {
  if (handle <= 0) return nullptr;
  const uint32_t low = static_cast<uint32_t>(handle) & kSlotMask;
  if (low == 0) return nullptr;
  const uint32_t slot = low - 1;
  Slot *slots = g_chunks[slot >> kChunkBits].load(std::memory_order_acquire);
  return slots == nullptr ? nullptr : &slots[slot & (kChunkSlots - 1)];
}

}  // namespace

int32_t HandleTableAdd(IOFile *record) {
  if (record == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  try {
    uint32_t slot = 0;
    const bool reused = !g_free.empty();
    if (reused) {
      slot = g_free.front();
    } else {
      if (g_used >= kMaxSlots) return 0;
      slot = static_cast<uint32_t>(g_used);
    }
    Slot *entry = slot_at(slot);
    if (entry == nullptr) return 0;
    if (reused) {
      g_free.pop_front();
    } else {
      ++g_used;
    }
    const int32_t handle = handle_of(slot, entry->generation);
    entry->record.store(record, std::memory_order_relaxed);
    entry->live.store(handle, std::memory_order_release);
    return handle;
  } catch (...) {
    return 0;
  }
}

// A handle looked up while another thread closes it may find the record
// still there, as it may a moment before: using a handle during its own
// close is the caller's race. A handle never finds another handle's record:
// the slot answers to it before and after the record is read.
IOFile *HandleTableLookup(int32_t handle) {
  Slot *entry = find_slot(handle);
  if (entry == nullptr || entry->live.load(std::memory_order_acquire) != handle) return nullptr;
  IOFile *record = entry->record.load(std::memory_order_acquire);
  return entry->live.load(std::memory_order_relaxed) == handle ? record : nullptr;
}

void HandleTableRemove(int32_t handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Slot *entry = find_slot(handle);
  if (entry == nullptr || entry->live.load(std::memory_order_relaxed) != handle) return;
  entry->live.store(0, std::memory_order_release);
  entry->record.store(nullptr, std::memory_order_release);
  entry->generation = (entry->generation + 1) & kGenerationMask;
  const uint32_t slot = (static_cast<uint32_t>(handle) & kSlotMask) - 1;
  try {
    g_free.push_back(slot);
  } catch (...) {
    // Without memory for the free list the slot stays unused; nothing is lost.
  }
}
