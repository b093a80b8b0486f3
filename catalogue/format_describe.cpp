// The descriptor of a choice: the tags a new page of that pixel type and
// compression starts with. The pixel type sets the sample layout, then the
// compression sets what it requires, overriding the photometric value where
// both give one.
#include "catalogue/format_table.h"
#include "support/tiff_vocabulary.h"

namespace catalogue {
namespace {

// Indexes into the pairs of a descriptor, so their order must match the initialisers of kStart.
// The two JBIG pairs stay last because a smaller count is how they are left out.
enum Pair { kCompression, kPair2, kPair3, kPair4, kSamples, kBits, kPhotometric, kJbigPlanes, kJbigSeparate };
constexpr uint32_t kAllPairs = 9;
constexpr uint32_t kWithoutJbigPairs = 7;

// One sample of one bit is what a pixel type without a case of its own keeps. Photometric 50000
// survives too unless a later step replaces it: uncompressed 4-bit grey ends with 1 sample, 4 bits
// and 50000.
constexpr ZemtFormatDescriptor kStart{kAllPairs,
                                      {{tiff::kTagCompression, 0},
                                       {0x697, 1},
                                       {0x698, 1},
                                       {0x695, 1},
                                       {tiff::kTagSamplesPerPixel, 1},
                                       {tiff::kTagBitsPerSample, 1},
                                       {tiff::kTagPhotometric, 50000},
                                       {0x720, 3},
                                       {0x722, 0}}};

bool is_jpeg_family(uint32_t compression) {
  return compression == tiff::kCompressionJpeg || tiff::is_old_style_jpeg_for_writing(compression);
}

void apply_pixel_type(uint32_t pixelType, uint32_t compression, ZemtFormatDescriptor &d) {
  auto set = [&](Pair p, uint32_t value) { d.pairs[p].value = value; };
  switch (pixelType) {
    case kPixelGray2: set(kBits, 2); break;
    case kPixelGray3: set(kBits, 3); break;
    case kPixelGray4: set(kBits, 4); break;
    case kPixelGray5: set(kBits, 5); break;
    case kPixelPalette4:
      set(kBits, 4);
      set(kPhotometric, tiff::kPhotometricPalette);
      break;
    case kPixelGray8:
      set(kBits, 8);
      if (is_jpeg_family(compression)) set(kPhotometric, tiff::kPhotometricBlackIsZero);
      break;
    case kPixelPalette8:
      set(kBits, 8);
      set(kPhotometric, tiff::kPhotometricPalette);
      break;
    // The photometric value depends on the compression as chosen: kCompJpeg gives YCbCr, while
    // kCompJpegRgb does not take that branch, although both end up stored as kCompJpeg.
    case kPixelColor24:
      set(kSamples, 3);
      set(kBits, 8);
      set(kPhotometric, compression == kCompJpeg      ? tiff::kPhotometricYCbCr
                        : is_jpeg_family(compression) ? 120
                                                      : tiff::kPhotometricRgb);
      break;
    default: break;
  }
}

void apply_compression(uint32_t compression, ZemtFormatDescriptor &d) {
  // These JBIG kinds are all stored under the one code kCompJbig, so only the last two pairs tell
  // them apart: kCompEnhancedJbig becomes 3 and 1, kCompJbig2Bit 2 and 0. The count stays at nine
  // to keep those pairs.
  auto jbig = [&](uint32_t planes, uint32_t separate) {
    d.pairs[kCompression].value = kCompJbig;
    d.pairs[kPhotometric].value = tiff::kPhotometricBlackIsZero;
    d.pairs[kJbigPlanes].value = planes;
    d.pairs[kJbigSeparate].value = separate;
  };
  switch (compression) {
    case kCompModifiedG3:
    case kCompGroup3:
    case kCompGroup4:
      d.pairs[kPhotometric].value = tiff::kPhotometricWhiteIsZero;
      d.count = kWithoutJbigPairs;
      break;
    case kCompJbig: jbig(3, 0); break;
    case kCompJbig2Bit: jbig(2, 0); break;
    case kCompJbig2BitSeparate: jbig(2, 1); break;
    case kCompEnhancedJbig: jbig(3, 1); break;
    default: d.count = kWithoutJbigPairs; break;
  }
}

}  // namespace

int32_t FormatDescribe(const ZemtFormatSelection *selection, uintptr_t, ZemtFormatDescriptor *descriptor) {
  // A null argument also returns 0, with nothing written.
  if (selection == nullptr || descriptor == nullptr) return 0;
  const uint32_t compression = selection->compressionCode;
  ZemtFormatDescriptor d = kStart;
  d.pairs[kCompression].value = compression;
  apply_pixel_type(selection->imageTypeCode, compression, d);
  apply_compression(compression, d);
  // Done last, since apply_pixel_type must still tell the two JPEG codes apart to pick the
  // photometric value.
  if (d.pairs[kCompression].value == kCompJpegRgb) d.pairs[kCompression].value = kCompJpeg;
  *descriptor = d;
  return 0;
}

}  // namespace catalogue
