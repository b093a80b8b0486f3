// Sizes and byte order of TIFF field types, shared by the directory reader
// and the directory writer so that a value read from a file and written back
// covers the same bytes in the same order.
#pragma once

#include <cstdint>
#include <utility>

// Bytes of one value of `type`: the TIFF 6.0 sizes for types 1 to 13; any
// other type is taken as opaque bytes, one per value.
inline uint32_t field_type_size(uint32_t type) {
  switch (type) {
    case 3:  // SHORT
    case 8:  // SSHORT
      return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
    case 13:  // IFD
      return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
      return 8;
    default:  // BYTE, ASCII, SBYTE, UNDEFINED, and types TIFF does not define
      return 1;
  }
}

// True for the types whose values carry meaning beyond their bytes (1 to 13).
inline bool field_type_known(uint32_t type) { return type >= 1 && type <= 13; }

// Width of the unit whose bytes are reversed between byte orders: a
// (S)RATIONAL is two 32-bit halves, everything else its own size; unknown
// types are never reordered.
inline uint32_t field_swap_unit(uint32_t type) {
  if (type == 5 || type == 10) return 4;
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
