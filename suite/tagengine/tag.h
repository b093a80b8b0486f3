// The records behind the engine's opaque handles.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "zemtiffn.h"

namespace zemt {

// Largest block of held values one tag may keep. A count can reach billions
// (data left in a file), so growth past the held values is bounded here
// instead of by whatever the allocator would attempt.
inline constexpr uint64_t kMaxHeldBytes = uint64_t{1} << 28;

// The held values of a tag. Most tags hold one or two short values (a width,
// a rational, a compression code): those stay inside the tag, so that a new
// page's dozen tags cost one allocation each.
using HeldBytes = boost::container::small_vector<unsigned char, 16>;

// What a snapshot saves and a rollback restores.
struct TagValues {
  uint32_t count = 1;
  // The first values in held_type(type); values from here up to count read as 0.
  HeldBytes held;
  // ZemtTagSetLong's value kept whole: the single value of a tag whose data
  // stay in the file is a 32-bit offset, whatever the tag's own type.
  bool has_long = false;
  uint32_t long_value = 0;
};

// Runs an exported call's body; no exception leaves the library.
template <typename F>
int32_t guarded(F &&body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return ZEMT_E_NOMEM;
  } catch (...) {
    return ZEMT_E_ARG;
  }
}

}  // namespace zemt

struct ZemtTag {
  uint32_t id = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  zemt::TagValues values;
  std::unique_ptr<zemt::TagValues> saved;
  ZemtTagList *owner = nullptr;
};

struct ZemtTagList {
  std::vector<std::unique_ptr<ZemtTag>> tags;
};
