// Byte order of document values.
#pragma once

#include <cstdint>

// Reads and writes 16- and 32-bit fields of a byte buffer in a document's order.
inline uint16_t load16(const uint8_t *bytes, bool big) {
  // Bytes 0x12 0x34 read as 0x1234 when big is set and as 0x3412 otherwise.
  return big ? static_cast<uint16_t>((bytes[0] << 8) | bytes[1]) : static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}
inline uint32_t load32(const uint8_t *bytes, bool big) {
  // Widened before the shift, because a byte of 0x80 or more moved up 24 bits would reach the sign
  // bit of an int. Shifts also make the result independent of the machine's own order and of
  // alignment.
  return big ? (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3]
             : uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
}
inline void store16(uint8_t *bytes, uint16_t value, bool big) {
  // The casts keep the low 8 bits; load16 with the same flag gives the value back.
  if (big) {
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value);
  } else {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
  }
}
inline void store32(uint8_t *bytes, uint32_t value, bool big) {
  // The buffer needs room for four bytes. 0x01020304 is written as 01 02 03 04 here and reversed
  // below.
  if (big) {
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
  } else {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
  }
}
