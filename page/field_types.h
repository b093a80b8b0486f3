// Sizes and byte order of TIFF field types, shared by the directory reader
// and the directory writer so that a value read from a file and written back
// covers the same bytes in the same order.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

#include "frame/tiff_doc.h"
#include "support/tiff_vocabulary.h"

// Bytes of one value of `type` (tiff::type_size).
inline uint32_t field_type_size(uint32_t type) { return tiff::type_size(type); }

// True for the types whose values carry meaning beyond their bytes.
inline bool field_type_known(uint32_t type) { return type >= tiff::kTypeByte && type <= tiff::kLastKnownType; }

// Width of the unit whose bytes are reversed between byte orders: a
// (S)RATIONAL is two 32-bit halves, everything else its own size; unknown
// types are never reordered.
inline uint32_t field_swap_unit(uint32_t type) {
  if (type == tiff::kTypeRational || type == tiff::kTypeSRational) return 4;
  return field_type_known(type) ? field_type_size(type) : 1;
}

// Byte size of `count` values of `type`, in 64 bits so that no count wraps it.
inline uint64_t field_byte_size(uint32_t type, uint32_t count) { return uint64_t{field_type_size(type)} * count; }

// Reverses each unit of `bytes` bytes of values of `type` in place. The same
// call converts file order to host order and back.
inline void field_values_swap(uint8_t *data, uint32_t type, uint64_t bytes) {
  const uint32_t unit = field_swap_unit(type);
  if (unit < 2) return;
  for (uint64_t at = 0; at + unit <= bytes; at += unit) {
    for (uint32_t lo = 0, hi = unit - 1; lo < hi; ++lo, --hi) std::swap(data[at + lo], data[at + hi]);
  }
}

// True when the document's byte order is not the host's: values then pass
// through field_values_swap on their way in and out.
inline bool file_order_differs(const TiffDoc *doc) {
  return (doc->bigEndian != 0) != (std::endian::native == std::endian::big);
}
