// The format table. The tag engine reads it record by record, so its layout is
// fixed: on a 32-bit build every record has exactly the size the suite's
// engines expect; on 64-bit builds the pointer fields widen.
#include "catalogue/format_table.h"

#include <cstddef>
#include <initializer_list>

namespace catalogue {
namespace {

#if UINTPTR_MAX == 0xFFFFFFFFu
// The sizes follow from the parts: 16 bytes of fields and 16 compressions of 8 bytes make 144,
// then 28 bytes of fields and 16 image types of 144 bytes make 2332. A change to a field's size or
// an array's length stops the build here instead of shifting what the engine reads.
static_assert(sizeof(ZemtCompressionEntry) == 8);
static_assert(sizeof(ZemtImageTypeEntry) == 144);
static_assert(sizeof(ZemtFormatEntry) == 2332);
static_assert(offsetof(ZemtFormatEntry, formatId) == 12 && offsetof(ZemtFormatEntry, imageTypes) == 28);
static_assert(offsetof(ZemtImageTypeEntry, compressions) == 16);
static_assert(offsetof(ZemtCompressionEntry, code) == 4);
static_assert(offsetof(ZemtImageTypeEntry, name) == 4 && offsetof(ZemtImageTypeEntry, code) == 8 &&
              offsetof(ZemtImageTypeEntry, compressionCount) == 12);
static_assert(offsetof(ZemtFormatEntry, nameBlockLength) == 4 && offsetof(ZemtFormatEntry, nameBlock) == 8 &&
              offsetof(ZemtFormatEntry, header3) == 16 && offsetof(ZemtFormatEntry, flags) == 20 &&
              offsetof(ZemtFormatEntry, imageTypeCount) == 24);
#else
// Each record grows with its pointers and their alignment: 24 + 16 * 16 = 280, and 32 + 16 * 280 =
// 4512.
static_assert(sizeof(ZemtCompressionEntry) == 16);
static_assert(sizeof(ZemtImageTypeEntry) == 280);
static_assert(sizeof(ZemtFormatEntry) == 4512);
static_assert(offsetof(ZemtFormatEntry, formatId) == 16 && offsetof(ZemtFormatEntry, imageTypes) == 32);
static_assert(offsetof(ZemtImageTypeEntry, compressions) == 24);
#endif
// These hold at both pointer widths. The descriptor's 76 bytes are a four-byte count and nine
// pairs of eight bytes, the nine that FormatDescribe can fill.
static_assert(offsetof(ZemtFormatSelection, imageTypeCode) == 20);
static_assert(offsetof(ZemtFormatSelection, compressionCode) == 24);
static_assert(sizeof(ZemtFormatDescriptor) == 76);

// Each name block: the display name, the file pattern, and the empty string
// that closes the list (the literal's own terminator).
constexpr char kTiffNames[] = "TIFF (*.TIF)\0*.tif\0";
constexpr char kLegacyNames[] = "Legacy TIFF (*.TIF)\0*.tif\0";
// The lengths count every terminator: 12 + 1 for the display name, 5 + 1 for the pattern and 1 for
// the closing empty string give 20. The longer display name adds 7.
static_assert(sizeof(kTiffNames) == 20 && sizeof(kLegacyNames) == 27);

// The lists of both formats draw on these constants, so a compression has the same name and code
// wherever it is offered. FormatDescribe chooses its tags by the same codes.
constexpr ZemtCompressionEntry kNone{"None", kCompNone};
constexpr ZemtCompressionEntry kModifiedG3{"Modified G3", kCompModifiedG3};
constexpr ZemtCompressionEntry kGroup3{"CCITT Group 3", kCompGroup3};
constexpr ZemtCompressionEntry kGroup4{"CCITT Group 4", kCompGroup4};
constexpr ZemtCompressionEntry kLzw{"LZW", kCompLzw};
constexpr ZemtCompressionEntry kSequentialJpeg{"Sequential JPEG", kCompSequentialJpeg};
constexpr ZemtCompressionEntry kJpeg{"JPEG", kCompJpeg};
constexpr ZemtCompressionEntry kPackbits{"Packbits", kCompPackbits};
constexpr ZemtCompressionEntry kJbig{"JBIG", kCompJbig};
constexpr ZemtCompressionEntry kEnhancedJbig{"Enhanced JBIG", kCompEnhancedJbig};
constexpr ZemtCompressionEntry kZip{"ZIP", kCompZip};
constexpr ZemtCompressionEntry kKorvaneJpeg{"Korvane JPEG", kCompKorvaneJpeg};
constexpr ZemtCompressionEntry kProgressiveJpeg{"Progressive JPEG", kCompProgressiveJpeg};
// A separate choice in the list only: FormatDescribe writes kCompJpeg in its place.
constexpr ZemtCompressionEntry kJpegRgb{"JPEG (RGB)", kCompJpegRgb};

// Records past those in use, and pairs past those in use, stay zero.
constexpr ZemtImageTypeEntry image_type(const char *name, uint32_t code,
                                        std::initializer_list<ZemtCompressionEntry> compressions) {
  ZemtImageTypeEntry e{};
  e.first = code == kPixelBinary ? 1 : 0;
  e.name = name;
  e.code = code;
  // The count serves as the next free index, so it matches the records filled, and the order of
  // the list is kept. A list longer than the array would not compile, because the table is built
  // in constant evaluation.
  for (const ZemtCompressionEntry &c : compressions) e.compressions[e.compressionCount++] = c;
  return e;
}

constexpr ZemtFormatEntry format_entry(const char *names, uint32_t namesLength, uint32_t formatId, uint32_t flags,
                                       std::initializer_list<ZemtImageTypeEntry> imageTypes) {
  ZemtFormatEntry e{};
  e.header1 = 1;
  e.header2 = 0xFFFF;
  e.nameBlockLength = namesLength;
  // Only the pointer is kept, so the names must have static storage, as the two name arrays do.
  e.nameBlock = names;
  e.formatId = formatId;
  e.header3 = 1;
  e.flags = flags;
  for (const ZemtImageTypeEntry &t : imageTypes) e.imageTypes[e.imageTypeCount++] = t;
  return e;
}

}  // namespace

// constinit makes the compiler build the whole table, so it is complete before any dynamic
// initialisation runs. The legacy format offers no JPEG, JBIG, LZW or ZIP. FormatDescribe also
// handles kPixelGray5 and the two-bit JBIG codes, which appear in no list here.
constinit const ZemtFormatEntry FormatTable[kFormatEntries] = {
    format_entry(
        kTiffNames, sizeof(kTiffNames), 0x30000, 0x71,
        {
            image_type("Binary", kPixelBinary,
                       {kGroup4, kGroup3, kModifiedG3, kJbig, kEnhancedJbig, kLzw, kZip, kPackbits, kNone}),
            image_type("2 bit Gray", kPixelGray2, {kJbig, kEnhancedJbig}),
            image_type("3 bit Gray", kPixelGray3, {kJbig, kEnhancedJbig}),
            image_type("4 bit Gray", kPixelGray4, {kJbig, kEnhancedJbig, kNone, kLzw, kZip, kPackbits}),
            image_type("8 bit Gray", kPixelGray8, {kNone, kJpeg, kSequentialJpeg, kKorvaneJpeg, kLzw, kZip, kPackbits}),
            image_type("4 bit Palette", kPixelPalette4, {kNone, kLzw, kZip, kPackbits}),
            image_type("8 bit Palette", kPixelPalette8, {kNone, kLzw, kZip, kPackbits}),
            image_type(
                "24 bit Color", kPixelColor24,
                {kNone, kJpeg, kJpegRgb, kSequentialJpeg, kProgressiveJpeg, kKorvaneJpeg, kLzw, kZip, kPackbits}),
        }),
    format_entry(kLegacyNames, sizeof(kLegacyNames), 0x110000, 0,
                 {
                     image_type("Binary", kPixelBinary, {kGroup4, kGroup3, kModifiedG3, kPackbits, kNone}),
                     image_type("4 bit Gray", kPixelGray4, {kNone, kPackbits}),
                     image_type("8 bit Gray", kPixelGray8, {kNone, kPackbits}),
                     image_type("4 bit Palette", kPixelPalette4, {kNone, kPackbits}),
                     image_type("8 bit Palette", kPixelPalette8, {kNone, kPackbits}),
                     image_type("24 bit Color", kPixelColor24, {kNone, kPackbits}),
                 }),
};

}  // namespace catalogue
