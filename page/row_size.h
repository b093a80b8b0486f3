// Bytes per row of the compressions whose rows have a fixed size, shared by
// the repairs of a read page and the settling of a new one, so that a page
// written and read back counts its rows alike.
#pragma once

#include <cstdint>

#include "support/tiff_vocabulary.h"

// Bytes of one plane's row of `bits` bits: uncompressed rows end on a byte,
// the padded kinds on 16 or 32 bits; 0 for every other compression.
inline uint64_t plane_row_bytes(uint32_t compression, uint64_t bits) {
  switch (compression) {
    case tiff::kCompressionNone: return (bits + 7) / 8;
    case tiff::kCompressionWordAligned: return (bits + 15) / 16 * 2;
    case tiff::kCompressionDwordAligned: return (bits + 31) / 32 * 4;
    default: return 0;
  }
}

// Bytes of a row of `planes` planes of `bits` bits each; 0 when unknown. A
// row of 2^31 bytes or more counts as unknown: no TIFF holds one.
inline uint32_t fixed_row_size(uint32_t compression, uint64_t bits, uint64_t planes) {
  const uint64_t bytes = planes * plane_row_bytes(compression, bits);
  return bytes > tiff::kMaxFileOffset ? 0 : static_cast<uint32_t>(bytes);
}
