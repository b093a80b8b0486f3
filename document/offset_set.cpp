#include "document/offset_set.h"

#include <cstddef>
#include <cstdint>

#include <algorithm>

namespace {

constexpr unsigned kFirstBits = 6;

}  // namespace

size_t OffsetSet::home(uint32_t value) const {
  // Fibonacci hashing: offsets of a chain are often evenly spaced, and the
  // high bits of the product spread them over the whole table.
  return static_cast<size_t>((uint64_t{value} * 0x9E3779B97F4A7C15u) >> (64 - bits_));
}

size_t OffsetSet::find(uint32_t value) const {
  const size_t mask = slots_.size() - 1;
  size_t at = home(value);
  while (slots_[at] != 0 && slots_[at] != value) at = (at + 1) & mask;
  return at;
}

bool OffsetSet::climbing_contains(uint32_t value) const {
  return !climbing_.empty() && value <= climbing_.back() &&
         std::binary_search(climbing_.begin(), climbing_.end(), value);
}

void OffsetSet::insert(uint32_t value) {
  if (climbing_.empty() || value > climbing_.back()) {
    climbing_.push_back(value);
    return;
  }
  if (!climbing_contains(value)) hashed_insert(value);
}

void OffsetSet::erase(uint32_t value) {
  const auto at = std::lower_bound(climbing_.begin(), climbing_.end(), value);
  if (at != climbing_.end() && *at == value) climbing_.erase(at);
  hashed_erase(value);
}

bool OffsetSet::hashed_contains(uint32_t value) const {
  if (!anyHashed_ || value > hashedMax_) return false;
  if (value == 0) return hasZero_;
  return !slots_.empty() && slots_[find(value)] == value;
}

void OffsetSet::grow() {
  const unsigned bits = slots_.empty() ? kFirstBits : bits_ + 1;
  std::vector<uint32_t> old(size_t{1} << bits, 0);
  old.swap(slots_);
  bits_ = bits;
  for (uint32_t value : old)
    if (value != 0) slots_[find(value)] = value;
}

void OffsetSet::hashed_insert(uint32_t value) {
  hashedMax_ = anyHashed_ ? std::max(hashedMax_, value) : value;
  anyHashed_ = true;
  if (value == 0) {
    hasZero_ = true;
    return;
  }
  if (!slots_.empty() && slots_[find(value)] == value) return;
  if (2 * (size_t{used_} + 1) > slots_.size()) grow();
  slots_[find(value)] = value;
  ++used_;
}

void OffsetSet::hashed_erase(uint32_t value) {
  if (value == 0) {
    hasZero_ = false;
    return;
  }
  if (slots_.empty()) return;
  size_t gap = find(value);
  if (slots_[gap] != value) return;
  // Backward shift: each value after the gap in its run moves into the gap
  // unless its home lies cyclically after the gap, so that no probe from a
  // home meets a free slot before its value.
  const size_t mask = slots_.size() - 1;
  for (size_t next = (gap + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
    const size_t wanted = home(slots_[next]);
    const bool stays = gap <= next ? (gap < wanted && wanted <= next) : (gap < wanted || wanted <= next);
    if (stays) continue;
    slots_[gap] = slots_[next];
    gap = next;
  }
  slots_[gap] = 0;
  --used_;
}
