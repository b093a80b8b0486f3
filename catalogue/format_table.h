// The driver's format catalogue: the table of the formats it writes, which
// the tag engine reads for the host, and the callback that turns a choice of
// pixel type and compression into the tags of a page of that kind.
#pragma once

#include <cstdint>

#include "zemtiffn.h"

namespace catalogue {

constexpr int32_t kFormatEntries = 2;
extern const ZemtFormatEntry FormatTable[kFormatEntries];

// Pixel type codes of the table (0x4000000 only FormatDescribe knows).
enum : uint32_t {
  kPixelBinary = 0x800000,
  kPixelGray2 = 0x1000000,
  kPixelGray3 = 0x2000000,
  kPixelGray4 = 0x3000000,
  kPixelGray5 = 0x4000000,
  kPixelGray8 = 0x7000000,
  kPixelPalette4 = 0x3200000,
  kPixelPalette8 = 0x7200000,
  kPixelColor24 = 0x7300000,
};

// Compression codes: TIFF's own up to 34661, the suite's from 50009.
enum : uint32_t {
  kCompNone = 1,
  kCompModifiedG3 = 2,
  kCompGroup3 = 3,
  kCompGroup4 = 4,
  kCompLzw = 5,
  kCompSequentialJpeg = 6,
  kCompJpeg = 7,
  kCompPackbits = 32773,
  kCompJbig = 34661,
  kCompJbig2Bit = 50009,
  kCompJbig2BitSeparate = 50010,
  kCompEnhancedJbig = 50011,
  kCompZip = 50013,
  kCompKorvaneJpeg = 50014,
  kCompProgressiveJpeg = 50015,
  kCompJpegRgb = 50018,
};

// Fills `descriptor` for the choice in `selection`; the second argument is
// not used. Returns 0.
int32_t FormatDescribe(const ZemtFormatSelection *selection, uintptr_t, ZemtFormatDescriptor *descriptor);

}  // namespace catalogue
