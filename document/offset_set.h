// A set of 32-bit file offsets. The walk asks it once per page, and chains
// mostly climb through the file: offsets above every one held so far go on
// a sorted array, so that such a chain costs a comparison and an append per
// page; the others go in a flat hash table (open addressing with linear
// probing, at most half full), so that any chain costs a multiply and,
// mostly, one probe per page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class OffsetSet {
 public:
  bool contains(uint32_t value) const { return climbing_contains(value) || hashed_contains(value); }
  // Takes `value` in; throws std::bad_alloc, leaving the set as it was, when
  // it cannot grow.
  void insert(uint32_t value);
  void erase(uint32_t value);

 private:
  bool climbing_contains(uint32_t value) const;
  bool hashed_contains(uint32_t value) const;
  void hashed_insert(uint32_t value);
  void hashed_erase(uint32_t value);
  // Slot of `value`, or the free slot where it would go.
  size_t find(uint32_t value) const;
  size_t home(uint32_t value) const;
  void grow();

  std::vector<uint32_t> climbing_;  // ascending; every hashed value lies below its last
  std::vector<uint32_t> slots_;     // 0 marks a free slot; the value 0 is held in hasZero_
  uint32_t used_ = 0;
  unsigned bits_ = 0;
  bool hasZero_ = false;
  // The largest value the table took in (kept after it goes): a value above
  // it needs no probe.
  uint32_t hashedMax_ = 0;
  bool anyHashed_ = false;
};
