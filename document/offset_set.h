// A set of 32-bit file offsets in one flat array: open addressing with
// linear probing, at most half full. The walk asks it once per page, so a
// lookup is a multiply and, mostly, one probe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class OffsetSet {
 public:
  bool contains(uint32_t value) const;
  // Takes `value` in; throws std::bad_alloc, leaving the set as it was, when
  // it cannot grow.
  void insert(uint32_t value);
  void erase(uint32_t value);

 private:
  // Slot of `value`, or the free slot where it would go.
  size_t find(uint32_t value) const;
  size_t home(uint32_t value) const;
  void grow();

  std::vector<uint32_t> slots_;  // 0 marks a free slot; the value 0 is held in hasZero_
  uint32_t used_ = 0;
  unsigned bits_ = 0;
  bool hasZero_ = false;
};
