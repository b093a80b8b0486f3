/*
 * Translates between numbers and names in both directions, for tags and for value types. Two
 * constant tables hold the names: one pairs tag ids with names and is searched from the front, the
 * other is indexed by the type number. The functions that parse user input compare against the
 * same tables that the display functions read, so a name that is printed can also be typed back.
 * Lookups by number answer null for an unknown one, and the text and label functions turn that
 * null into a fallback with the number in it. Parsers write their result only on success.
 */
#include "tools/zemtiff/tag_names.h"

#include <algorithm>
#include <cctype>

#include "support/tiff_vocabulary.h"
#include "zemtiffn.h"

namespace zemtiff {
namespace {

struct TagName {
  uint32_t id;
  const char *name;
};

// Searched from start to end, so the order has no effect on results as long as ids and names stay
// unique; with a duplicate the earlier entry would win. A new row is at once known to display and
// to parsing.
constexpr TagName kTagNames[] = {
    {tiff::kTagNewSubfileType, "NewSubfileType"},
    {tiff::kTagSubfileType, "SubfileType"},
    {tiff::kTagImageWidth, "ImageWidth"},
    {tiff::kTagImageLength, "ImageLength"},
    {tiff::kTagBitsPerSample, "BitsPerSample"},
    {tiff::kTagCompression, "Compression"},
    {tiff::kTagPhotometric, "PhotometricInterpretation"},
    {tiff::kTagThreshholding, "Threshholding"},
    {tiff::kTagCellWidth, "CellWidth"},
    {tiff::kTagCellLength, "CellLength"},
    {tiff::kTagFillOrder, "FillOrder"},
    {tiff::kTagDocumentName, "DocumentName"},
    {tiff::kTagImageDescription, "ImageDescription"},
    {tiff::kTagMake, "Make"},
    {tiff::kTagModel, "Model"},
    {tiff::kTagStripOffsets, "StripOffsets"},
    {tiff::kTagOrientation, "Orientation"},
    {tiff::kTagSamplesPerPixel, "SamplesPerPixel"},
    {tiff::kTagRowsPerStrip, "RowsPerStrip"},
    {tiff::kTagStripByteCounts, "StripByteCounts"},
    {tiff::kTagMinSampleValue, "MinSampleValue"},
    {tiff::kTagMaxSampleValue, "MaxSampleValue"},
    {tiff::kTagXResolution, "XResolution"},
    {tiff::kTagYResolution, "YResolution"},
    {tiff::kTagPlanarConfig, "PlanarConfiguration"},
    {tiff::kTagPageName, "PageName"},
    {tiff::kTagXPosition, "XPosition"},
    {tiff::kTagYPosition, "YPosition"},
    {tiff::kTagFreeOffsets, "FreeOffsets"},
    {tiff::kTagFreeByteCounts, "FreeByteCounts"},
    {tiff::kTagGrayResponseUnit, "GrayResponseUnit"},
    {tiff::kTagGrayResponseCurve, "GrayResponseCurve"},
    {tiff::kTagT4Options, "T4Options"},
    {tiff::kTagT6Options, "T6Options"},
    {tiff::kTagResolutionUnit, "ResolutionUnit"},
    {tiff::kTagPageNumber, "PageNumber"},
    {tiff::kTagTransferFunction, "TransferFunction"},
    {tiff::kTagSoftware, "Software"},
    {tiff::kTagDateTime, "DateTime"},
    {tiff::kTagArtist, "Artist"},
    {tiff::kTagHostComputer, "HostComputer"},
    {tiff::kTagPredictor, "Predictor"},
    {tiff::kTagWhitePoint, "WhitePoint"},
    {tiff::kTagPrimaryChromaticities, "PrimaryChromaticities"},
    {tiff::kTagColorMap, "ColorMap"},
    {tiff::kTagHalftoneHints, "HalftoneHints"},
    {tiff::kTagTileWidth, "TileWidth"},
    {tiff::kTagTileLength, "TileLength"},
    {tiff::kTagTileOffsets, "TileOffsets"},
    {tiff::kTagTileByteCounts, "TileByteCounts"},
    {tiff::kTagSubIfds, "SubIFDs"},
    {tiff::kTagInkSet, "InkSet"},
    {tiff::kTagInkNames, "InkNames"},
    {tiff::kTagNumberOfInks, "NumberOfInks"},
    {tiff::kTagDotRange, "DotRange"},
    {tiff::kTagTargetPrinter, "TargetPrinter"},
    {tiff::kTagExtraSamples, "ExtraSamples"},
    {tiff::kTagSampleFormat, "SampleFormat"},
    {tiff::kTagSMinSampleValue, "SMinSampleValue"},
    {tiff::kTagSMaxSampleValue, "SMaxSampleValue"},
    {tiff::kTagTransferRange, "TransferRange"},
    {tiff::kTagJpegTables, "JPEGTables"},
    {tiff::kTagJpegProc, "JPEGProc"},
    {tiff::kTagJpegInterchangeFormat, "JPEGInterchangeFormat"},
    {tiff::kTagJpegInterchangeFormatLength, "JPEGInterchangeFormatLength"},
    {tiff::kTagJpegRestartInterval, "JPEGRestartInterval"},
    {tiff::kTagJpegLosslessPredictors, "JPEGLosslessPredictors"},
    {tiff::kTagJpegPointTransforms, "JPEGPointTransforms"},
    {tiff::kTagJpegQTables, "JPEGQTables"},
    {tiff::kTagJpegDCTables, "JPEGDCTables"},
    {tiff::kTagJpegACTables, "JPEGACTables"},
    {tiff::kTagYCbCrCoefficients, "YCbCrCoefficients"},
    {tiff::kTagYCbCrSubSampling, "YCbCrSubSampling"},
    {tiff::kTagYCbCrPositioning, "YCbCrPositioning"},
    {tiff::kTagReferenceBlackWhite, "ReferenceBlackWhite"},
    {tiff::kTagXmp, "XMP"},
    {tiff::kTagCopyright, "Copyright"},
    {tiff::kTagIptc, "IPTC"},
    {tiff::kTagPhotoshop, "Photoshop"},
    {tiff::kTagExifIfd, "ExifIFD"},
    {tiff::kTagIccProfile, "ICCProfile"},
    {tiff::kTagGpsInfo, "GPSInfo"},
    {tiff::kTagInteroperabilityIfd, "InteroperabilityIFD"},
};

}  // namespace

// The returned pointer is to a string literal and stays valid for the whole run; callers must be
// ready for null.
const char *tiff_tag_name(uint32_t id) {
  for (const TagName &t : kTagNames) {
    if (t.id == id) return t.name;
  }
  return nullptr;
}

std::string tag_text(uint32_t id) {
  const char *name = tiff_tag_name(id);
  return name != nullptr ? std::string(name) + " (" + std::to_string(id) + ")" : "tag " + std::to_string(id);
}

namespace {

// A tag id is a 16-bit field in a TIFF directory entry.
constexpr uint32_t kMaxTagId = 65535;
// One past the last type, for use as an exclusive loop bound.
constexpr uint32_t kLastValueType = ZEMT_TYPE_IFD + 1;

// Compares without regard to case. `b` must not be null, since a std::string is built from it.
bool same_words(const std::string &a, const char *b) {
  const std::string other = b;
  // The sizes are compared first because std::equal, given only the start of the second range,
  // would read past the end of a shorter one.
  return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, which a plain char above
           // 0x7f can be; hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Names are tried before numbers. "imagewidth", "256" and "0x100" all give 256. On false `*id`
// keeps its old value.
bool tag_id_of(const std::string &text, uint32_t *id) {
  for (const TagName &t : kTagNames) {
    if (same_words(text, t.name)) {
      *id = t.id;
      return true;
    }
  }
  // Needs at least one character after the prefix: a bare "0x" is taken as decimal and fails at
  // the 'x'.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // Six digits cannot overflow `n`: the largest values are 999999 and 0xFFFFFF. Leading zeros
  // count too, so "000256" is accepted and "0000256" is not.
  if (digits.empty() || digits.size() > 6) return false;
  uint32_t n = 0;
  for (char c : digits) {
    // A sign, a space or a letter outside the base gives -1 and refuses the whole text, so
    // "256abc" is not read as 256.
    const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : hex && std::isxdigit(static_cast<unsigned char>(c))
                      ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                      : -1;
    if (d < 0) return false;
    // "0x0100" runs through 0, 1, 16 and 256.
    n = n * (hex ? 16 : 10) + static_cast<uint32_t>(d);
  }
  // The digit limit still lets through numbers above 65535, and 0 is no tag here.
  if (n < 1 || n > kMaxTagId) return false;
  *id = n;
  return true;
}

// Takes names only: a type given as a number matches nothing.
bool value_type_of(const std::string &text, uint32_t *type) {
  for (uint32_t t = 1; t < kLastValueType; ++t) {
    // Every type from 1 to ZEMT_TYPE_IFD needs a name in kTypeNames, as a null would go straight
    // into same_words. Raise the bound and the table together.
    if (same_words(text, value_type_name(t))) {
      *type = t;
      return true;
    }
  }
  return false;
}

const char *value_type_name(uint32_t type) {
  // The position is the type number, so names can only be added at the end. Entry 0 is null
  // because type 0 has no name, and it keeps BYTE at 1.
  static const char *const kTypeNames[] = {nullptr, "BYTE",   "ASCII", "SHORT",     "LONG",  "RATIONAL", "SBYTE",
                                           "UTF16", "SSHORT", "SLONG", "SRATIONAL", "FLOAT", "DOUBLE",   "IFD"};
  // The bound follows the table's length, so a type number read from a file can be passed in
  // unchecked.
  if (type >= sizeof kTypeNames / sizeof kTypeNames[0]) return nullptr;
  return kTypeNames[type];
}

std::string value_type_label(uint32_t type) {
  const char *name = value_type_name(type);
  return name != nullptr ? std::string(name) : "type " + std::to_string(type);
}

}  // namespace zemtiff
