// The driver's format catalogue: the table of the formats it writes, which
// the tag engine reads for the host, and the callback that turns a choice of
// pixel type and compression into the tags of a page of that kind.
#pragma once

#include <cstdint>

#include "support/tiff_vocabulary.h"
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

// Compression codes: TIFF's own and the suite's come from the vocabulary;
// the two two-bit JBIG kinds are known only here.
enum : uint32_t {
  kCompNone = tiff::kCompressionNone,
  kCompModifiedG3 = tiff::kCompressionModifiedG3,
  kCompGroup3 = tiff::kCompressionG3,
  kCompGroup4 = tiff::kCompressionG4,
  kCompLzw = tiff::kCompressionLzw,
  kCompSequentialJpeg = tiff::kCompressionOldJpeg,
  kCompJpeg = tiff::kCompressionJpeg,
  kCompPackbits = tiff::kCompressionPackBits,
  kCompJbig = tiff::kCompressionJbig,
  kCompJbig2Bit = 50009,
  kCompJbig2BitSeparate = 50010,
  kCompEnhancedJbig = tiff::kCompressionEnhancedJbig,
  kCompZip = tiff::kCompressionZip,
  kCompKorvaneJpeg = tiff::kCompressionKorvaneJpeg,
  kCompProgressiveJpeg = tiff::kCompressionProgressiveJpeg,
  kCompJpegRgb = tiff::kCompressionJpegRgb,
};

// Fills `descriptor` for the choice in `selection`; the second argument is
// not used. Returns 0.
int32_t FormatDescribe(const ZemtFormatSelection *selection, uintptr_t, ZemtFormatDescriptor *descriptor);

}  // namespace catalogue
