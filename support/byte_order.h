// Byte order of document values.
#pragma once

#include <cstdint>
#include <cstring>

// Reverses the bytes of a 16-bit value in place when `swap` is nonzero.
inline void Swap16(uint16_t *value, int32_t swap) {
  if (swap != 0) *value = static_cast<uint16_t>((*value >> 8) | (*value << 8));
}

// Reverses the bytes of a 32-bit value in place.
inline void Swap32(uint32_t *value) {
  uint32_t v = *value;
  *value = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Reads and writes 16- and 32-bit fields of a byte buffer in a document's order.
inline uint16_t load16(const uint8_t *p, bool big) {
  return big ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t load32(const uint8_t *p, bool big) {
  return big ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
             : uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline void store16(uint8_t *p, uint16_t v, bool big) {
  if (big) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
  } else {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
}
inline void store32(uint8_t *p, uint32_t v, bool big) {
  if (big) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
  } else {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
  }
}
