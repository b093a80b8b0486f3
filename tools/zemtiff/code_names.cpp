/*
 * Turns numeric codes into text and converts orientation values between two numberings. Code names
 * come from a table searched by tag and value together, type names from an array indexed by the
 * type code itself. Both lookups answer null for what they don't know, so a caller has to test the
 * result before printing it. The strings are literals: they live as long as the program and are
 * not to be freed.
 */
#include "tools/zemtiff/code_names.h"

#include <iterator>

#include "support/orientation.h"
#include "support/tiff_vocabulary.h"

namespace zemtiff {
namespace {

// One row of the lookup table. The value alone is no key: 1 is "None" under Compression but
// "Chunky" under PlanarConfig.
struct CodeName {
  uint32_t tag;
  uint32_t value;
  const char *name;
};

// Searched from the top, so row order matters only if two rows share both tag and value; then the
// earlier one hides the later.
constexpr CodeName kCodes[] = {
    {tiff::kTagCompression, 1, "None"},
    {tiff::kTagCompression, 2, "CCITT RLE"},
    {tiff::kTagCompression, 3, "CCITT Group 3"},
    {tiff::kTagCompression, 4, "CCITT Group 4"},
    {tiff::kTagCompression, 5, "LZW"},
    {tiff::kTagCompression, 6, "Old-style JPEG"},
    {tiff::kTagCompression, 7, "JPEG"},
    {tiff::kTagCompression, 8, "Deflate"},
    {tiff::kTagCompression, 32771, "CCITT RLE word-aligned"},
    {tiff::kTagCompression, 32773, "PackBits"},
    {tiff::kTagCompression, 32946, "Deflate (old code)"},
    {tiff::kTagCompression, 34661, "JBIG"},
    {tiff::kTagCompression, 34676, "SGI LogLuv"},
    {tiff::kTagCompression, 34677, "SGI LogL"},
    {tiff::kTagCompression, 50000, "ZSTD"},
    // The suite's own codes, as the driver's catalogue names them.
    {tiff::kTagCompression, tiff::kCompressionDwordAligned, "rows padded to 32 bits"},
    {tiff::kTagCompression, tiff::kCompressionEnhancedJbig, "Enhanced JBIG"},
    {tiff::kTagCompression, tiff::kCompressionZip, "Zip"},
    {tiff::kTagCompression, tiff::kCompressionKorvaneJpeg, "Korvane JPEG"},
    {tiff::kTagCompression, tiff::kCompressionProgressiveJpeg, "Progressive JPEG"},
    {tiff::kTagCompression, tiff::kCompressionJpegRgb, "JPEG RGB"},
    {tiff::kTagPhotometric, 0, "WhiteIsZero"},
    {tiff::kTagPhotometric, 1, "BlackIsZero"},
    {tiff::kTagPhotometric, 2, "RGB"},
    {tiff::kTagPhotometric, 3, "Palette"},
    {tiff::kTagPhotometric, 4, "TransparencyMask"},
    {tiff::kTagPhotometric, 5, "Separated"},
    {tiff::kTagPhotometric, 6, "YCbCr"},
    {tiff::kTagPhotometric, 8, "CIELab"},
    {tiff::kTagPhotometric, 32844, "LogL"},
    {tiff::kTagPhotometric, 32845, "LogLuv"},
    {tiff::kTagPlanarConfig, 1, "Chunky"},
    {tiff::kTagPlanarConfig, 2, "Planar"},
    {tiff::kTagResolutionUnit, 1, "None"},
    {tiff::kTagResolutionUnit, 2, "Inch"},
    {tiff::kTagResolutionUnit, 3, "Centimeter"},
    {tiff::kTagFillOrder, 1, "MSB first"},
    {tiff::kTagFillOrder, 2, "LSB first"},
    {tiff::kTagOrientation, 1, "TopLeft"},
    {tiff::kTagOrientation, 2, "TopRight"},
    {tiff::kTagOrientation, 3, "BottomRight"},
    {tiff::kTagOrientation, 4, "BottomLeft"},
    {tiff::kTagOrientation, 5, "LeftTop"},
    {tiff::kTagOrientation, 6, "RightTop"},
    {tiff::kTagOrientation, 7, "RightBottom"},
    {tiff::kTagOrientation, 8, "LeftBottom"},
    {tiff::kTagPredictor, 1, "None"},
    {tiff::kTagPredictor, 2, "Horizontal"},
    {tiff::kTagPredictor, 3, "FloatingPoint"},
    {tiff::kTagSampleFormat, 1, "UInt"},
    {tiff::kTagSampleFormat, 2, "Int"},
    {tiff::kTagSampleFormat, 3, "IEEEFP"},
    {tiff::kTagSampleFormat, 4, "Void"},
    {tiff::kTagExtraSamples, 0, "Unspecified"},
    {tiff::kTagExtraSamples, 1, "AssociatedAlpha"},
    {tiff::kTagExtraSamples, 2, "UnassociatedAlpha"},
    {tiff::kTagThreshholding, 1, "Bilevel"},
    {tiff::kTagThreshholding, 2, "Halftone"},
    {tiff::kTagThreshholding, 3, "ErrorDiffuse"},
    {tiff::kTagYCbCrPositioning, 1, "Centered"},
    {tiff::kTagYCbCrPositioning, 2, "Cosited"},
};

}  // namespace

// The range test comes before the conversion, so orientation_to_file sees 1 to 8 only; 0 or 9, for
// example, comes back as it went in.
uint32_t orientation_from_list(uint32_t listValue) {
  return listValue >= 1 && listValue <= 8 ? orientation_to_file(listValue) : listValue;
}

// The opposite direction to orientation_from_list, with the same guard. Swapping the two calls
// would mix up the numberings without any error showing.
uint32_t orientation_for_list(uint32_t tiffValue) {
  return tiffValue >= 1 && tiffValue <= 8 ? orientation_from_file(tiffValue) : tiffValue;
}

// A linear scan that stops at the first match. Compression 5 gives "LZW"; Photometric 7 has no row
// and gives null.
const char *code_name(uint32_t tag, uint32_t value) {
  for (const CodeName &c : kCodes) {
    if (c.tag == tag && c.value == value) return c.name;
  }
  return nullptr;
}

const char *stored_type_name(uint32_t type) {
  // The position is the type code, so entry 0 is a null placeholder that keeps BYTE at 1 and IFD
  // at 13. An entry added or removed in the middle would rename the types after it.
  static const char *const kNames[] = {nullptr,     "BYTE",   "ASCII", "SHORT",     "LONG",  "RATIONAL", "SBYTE",
                                       "UNDEFINED", "SSHORT", "SLONG", "SRATIONAL", "FLOAT", "DOUBLE",   "IFD"};
  // With 14 entries, type 13 is the last one read and 14 already gives null. The comparison must
  // stay strict, or the read would run past the array.
  return type < std::size(kNames) ? kNames[type] : nullptr;
}

}  // namespace zemtiff
