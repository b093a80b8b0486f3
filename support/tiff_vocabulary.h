// The words of the TIFF format as this driver and its tools speak them: tag
// ids, field types, compression codes and the limits of a file a 32-bit
// offset can describe. Everything that names a part of a TIFF file names it
// from here.
#pragma once

#include <cstdint>

namespace tiff {

// ---- file layout -------------------------------------------------------------

inline constexpr uint16_t kByteOrderIntel = 0x4949;     // "II": little-endian
inline constexpr uint16_t kByteOrderMotorola = 0x4D4D;  // "MM": big-endian
inline constexpr uint16_t kVersion = 42;
inline constexpr uint16_t kVersionBigTiff = 43;  // 64-bit offsets: a layout classic reading gets wrong

inline constexpr uint32_t kHeaderSize = 8;       // byte order, version, first-IFD offset
inline constexpr uint32_t kFirstIfdField = 4;    // where the header keeps the first-IFD offset
inline constexpr uint32_t kEntryCountSize = 2;   // a directory starts with its entry count
inline constexpr uint32_t kEntrySize = 12;       // tag, type, count, value or offset
inline constexpr uint32_t kEntryValueField = 8;  // where an entry keeps its value or the values' offset
inline constexpr uint32_t kLinkSize = 4;         // a directory ends with the next one's offset
inline constexpr uint32_t kInlineValueSize = 4;  // values up to this size sit in their entry

// Bytes of a directory of `entries` entries, its count and its link included.
inline constexpr uint64_t directory_size(uint64_t entries) {
  return kEntryCountSize + kEntrySize * entries + kLinkSize;
}

// The largest offset, and the largest file, a signed 32-bit position reaches.
inline constexpr uint32_t kMaxFileOffset = 0x7FFFFFFF;

// ---- field types (the type of a directory entry) -------------------------------

inline constexpr uint32_t kTypeNone = 0;  // names no type; no reader can use such an entry
inline constexpr uint32_t kTypeByte = 1;
inline constexpr uint32_t kTypeAscii = 2;
inline constexpr uint32_t kTypeShort = 3;
inline constexpr uint32_t kTypeLong = 4;
inline constexpr uint32_t kTypeRational = 5;
inline constexpr uint32_t kTypeSByte = 6;
inline constexpr uint32_t kTypeUndefined = 7;  // the tag engine's type 7 is its UTF-16 text instead
inline constexpr uint32_t kTypeSShort = 8;
inline constexpr uint32_t kTypeSLong = 9;
inline constexpr uint32_t kTypeSRational = 10;
inline constexpr uint32_t kTypeFloat = 11;
inline constexpr uint32_t kTypeDouble = 12;
inline constexpr uint32_t kTypeIfd = 13;
inline constexpr uint32_t kLastKnownType = kTypeIfd;

// Bytes of one value of `type`: the TIFF 6.0 sizes for the types it defines;
// any other type is taken as opaque bytes, one per value.
inline constexpr uint32_t type_size(uint32_t type) {
  switch (type) {
    case kTypeShort:
    case kTypeSShort: return 2;
    case kTypeLong:
    case kTypeSLong:
    case kTypeFloat:
    case kTypeIfd: return 4;
    case kTypeRational:
    case kTypeSRational:
    case kTypeDouble: return 8;
    default:  // BYTE, ASCII, SBYTE, UNDEFINED, and types TIFF does not define
      return 1;
  }
}

// ---- tag ids -------------------------------------------------------------------

// Entries below the first baseline tag predate TIFF 6.0 and carry no meaning.
inline constexpr uint32_t kFirstBaselineTag = 254;

inline constexpr uint32_t kTagNewSubfileType = 254;
inline constexpr uint32_t kTagSubfileType = 255;
inline constexpr uint32_t kTagImageWidth = 256;
inline constexpr uint32_t kTagImageLength = 257;
inline constexpr uint32_t kTagBitsPerSample = 258;
inline constexpr uint32_t kTagCompression = 259;
inline constexpr uint32_t kTagPhotometric = 262;
inline constexpr uint32_t kTagThreshholding = 263;
inline constexpr uint32_t kTagCellWidth = 264;
inline constexpr uint32_t kTagCellLength = 265;
inline constexpr uint32_t kTagFillOrder = 266;
inline constexpr uint32_t kTagDocumentName = 269;
inline constexpr uint32_t kTagImageDescription = 270;
inline constexpr uint32_t kTagMake = 271;
inline constexpr uint32_t kTagModel = 272;
inline constexpr uint32_t kTagStripOffsets = 273;
inline constexpr uint32_t kTagOrientation = 274;
inline constexpr uint32_t kTagSamplesPerPixel = 277;
inline constexpr uint32_t kTagRowsPerStrip = 278;
inline constexpr uint32_t kTagStripByteCounts = 279;
inline constexpr uint32_t kTagMinSampleValue = 280;
inline constexpr uint32_t kTagMaxSampleValue = 281;
inline constexpr uint32_t kTagXResolution = 282;
inline constexpr uint32_t kTagYResolution = 283;
inline constexpr uint32_t kTagPlanarConfig = 284;
inline constexpr uint32_t kTagPageName = 285;
inline constexpr uint32_t kTagXPosition = 286;
inline constexpr uint32_t kTagYPosition = 287;
inline constexpr uint32_t kTagFreeOffsets = 288;
inline constexpr uint32_t kTagFreeByteCounts = 289;
inline constexpr uint32_t kTagGrayResponseUnit = 290;
inline constexpr uint32_t kTagGrayResponseCurve = 291;
inline constexpr uint32_t kTagT4Options = 292;
inline constexpr uint32_t kTagT6Options = 293;
inline constexpr uint32_t kTagResolutionUnit = 296;
inline constexpr uint32_t kTagPageNumber = 297;
inline constexpr uint32_t kTagTransferFunction = 301;
inline constexpr uint32_t kTagSoftware = 305;
inline constexpr uint32_t kTagDateTime = 306;
inline constexpr uint32_t kTagArtist = 315;
inline constexpr uint32_t kTagHostComputer = 316;
inline constexpr uint32_t kTagPredictor = 317;
inline constexpr uint32_t kTagWhitePoint = 318;
inline constexpr uint32_t kTagPrimaryChromaticities = 319;
inline constexpr uint32_t kTagColorMap = 320;
inline constexpr uint32_t kTagHalftoneHints = 321;
inline constexpr uint32_t kTagTileWidth = 322;
inline constexpr uint32_t kTagTileLength = 323;
inline constexpr uint32_t kTagTileOffsets = 324;
inline constexpr uint32_t kTagTileByteCounts = 325;
inline constexpr uint32_t kTagSubIfds = 330;
inline constexpr uint32_t kTagInkSet = 332;
inline constexpr uint32_t kTagInkNames = 333;
inline constexpr uint32_t kTagNumberOfInks = 334;
inline constexpr uint32_t kTagDotRange = 336;
inline constexpr uint32_t kTagTargetPrinter = 337;
inline constexpr uint32_t kTagExtraSamples = 338;
inline constexpr uint32_t kTagSampleFormat = 339;
inline constexpr uint32_t kTagSMinSampleValue = 340;
inline constexpr uint32_t kTagSMaxSampleValue = 341;
inline constexpr uint32_t kTagTransferRange = 342;
inline constexpr uint32_t kTagJpegTables = 347;
inline constexpr uint32_t kTagJpegProc = 512;
inline constexpr uint32_t kTagJpegInterchangeFormat = 513;
inline constexpr uint32_t kTagJpegInterchangeFormatLength = 514;
inline constexpr uint32_t kTagJpegRestartInterval = 515;
inline constexpr uint32_t kTagJpegLosslessPredictors = 517;
inline constexpr uint32_t kTagJpegPointTransforms = 518;
inline constexpr uint32_t kTagJpegQTables = 519;
inline constexpr uint32_t kTagJpegDCTables = 520;
inline constexpr uint32_t kTagJpegACTables = 521;
inline constexpr uint32_t kTagYCbCrCoefficients = 529;
inline constexpr uint32_t kTagYCbCrSubSampling = 530;
inline constexpr uint32_t kTagYCbCrPositioning = 531;
inline constexpr uint32_t kTagReferenceBlackWhite = 532;
inline constexpr uint32_t kTagXmp = 700;
inline constexpr uint32_t kTagCopyright = 33432;
inline constexpr uint32_t kTagIptc = 33723;
inline constexpr uint32_t kTagPhotoshop = 34377;
inline constexpr uint32_t kTagExifIfd = 34665;
inline constexpr uint32_t kTagIccProfile = 34675;
inline constexpr uint32_t kTagGpsInfo = 34853;
inline constexpr uint32_t kTagInteroperabilityIfd = 40965;  // inside an Exif directory

// Private tags the driver gives meaning to. The annotation pair travels
// together: when a host changes one and not the other, the stale one is
// dropped on close. The data prefix is delivered in front of a page's strips.
inline constexpr uint32_t kTagWangAnnotation = 32932;
inline constexpr uint32_t kTagAnnotationPartner = 34820;
inline constexpr uint32_t kTagDataPrefix = 34750;

// ---- tags whose values are offsets ------------------------------------------------

// What a value of an offset tag points at, and so how long the block there is.
enum class BlockKind : uint8_t {
  kPieces,        // strips, tiles or free space: each as long as the same value of `lengthTag`
  kStream,        // the old-style JPEG interchange stream: as long as the single value of `lengthTag`
  kQuantTable,    // an old-style JPEG quantisation table: kQuantTableSize bytes
  kHuffmanTable,  // an old-style JPEG Huffman table: kHuffmanCountsSize counts, then the codes they count
  kDirectory,     // a directory: its entries and their values out of line
};

struct OffsetTag {
  uint32_t tag;
  BlockKind kind;
  uint32_t lengthTag = 0;  // the tag that gives the lengths, for pieces and the stream
};

inline constexpr uint32_t kQuantTableSize = 64;
inline constexpr uint32_t kHuffmanCountsSize = 16;

// Every tag whose values are offsets of more data in the file: a copy of a
// page into another place carries each such block along and gives the
// values the block's new offset. A tag of type IFD points at directories
// whatever its number (offset_tag).
inline constexpr OffsetTag kOffsetTags[] = {
    {kTagStripOffsets, BlockKind::kPieces, kTagStripByteCounts},
    {kTagTileOffsets, BlockKind::kPieces, kTagTileByteCounts},
    {kTagFreeOffsets, BlockKind::kPieces, kTagFreeByteCounts},
    {kTagJpegInterchangeFormat, BlockKind::kStream, kTagJpegInterchangeFormatLength},
    {kTagJpegQTables, BlockKind::kQuantTable},
    {kTagJpegDCTables, BlockKind::kHuffmanTable},
    {kTagJpegACTables, BlockKind::kHuffmanTable},
    {kTagSubIfds, BlockKind::kDirectory},
    {kTagExifIfd, BlockKind::kDirectory},
    {kTagGpsInfo, BlockKind::kDirectory},
    {kTagInteroperabilityIfd, BlockKind::kDirectory},
};

// Any other tag of type IFD: its values are directories.
inline constexpr OffsetTag kAnyDirectoryTag{0, BlockKind::kDirectory};

// Only these types can hold an offset.
inline constexpr bool holds_offsets(uint32_t type) {
  return type == kTypeShort || type == kTypeLong || type == kTypeIfd;
}

// What the values of tag `tag` of field type `type` point at; null when
// they are no offsets.
inline constexpr const OffsetTag *offset_tag(uint32_t tag, uint32_t type) {
  if (!holds_offsets(type)) return nullptr;
  for (const OffsetTag &entry : kOffsetTags) {
    if (entry.tag == tag) return &entry;
  }
  return type == kTypeIfd ? &kAnyDirectoryTag : nullptr;
}

// Directories whose own links lead on to more of them: the reduced images
// of SubIFDs (and of any tag of type IFD) may be chained one to the next.
// The link of an Exif, GPS or interoperability directory means nothing.
inline constexpr bool directory_chains(uint32_t tag) {
  return tag != kTagExifIfd && tag != kTagGpsInfo && tag != kTagInteroperabilityIfd;
}

// ---- compression codes ------------------------------------------------------------

inline constexpr uint32_t kCompressionNone = 1;
inline constexpr uint32_t kCompressionModifiedG3 = 2;
inline constexpr uint32_t kCompressionG3 = 3;
inline constexpr uint32_t kCompressionG4 = 4;
inline constexpr uint32_t kCompressionLzw = 5;
inline constexpr uint32_t kCompressionOldJpeg = 6;  // TIFF 6.0 JPEG: "Sequential JPEG"
inline constexpr uint32_t kCompressionJpeg = 7;
inline constexpr uint32_t kCompressionWordAligned = 32771;  // rows padded to 16 bits
inline constexpr uint32_t kCompressionPackBits = 32773;
inline constexpr uint32_t kCompressionJbig = 34661;
inline constexpr uint32_t kCompressionDwordAligned = 50001;  // the suite's rows padded to 32 bits
inline constexpr uint32_t kCompressionEnhancedJbig = 50011;
inline constexpr uint32_t kCompressionZip = 50013;
inline constexpr uint32_t kCompressionKorvaneJpeg = 50014;
inline constexpr uint32_t kCompressionProgressiveJpeg = 50015;
inline constexpr uint32_t kCompressionJpegRgb = 50018;

// The compression as the directory's SHORT entry will carry it: a single
// value a host set whole keeps bits above the 16 that reach the file.
inline constexpr uint32_t compression16(uint32_t compression) { return compression & 0xFFFFu; }

// Old-style JPEG: one stream whose interchange format the directory points
// into. Writing takes every such kind a host can choose, and the close that
// stores its data gives the page compression 6. Reading builds the stream for
// 6 and 50015 only: the Korvane kind (50014) is a choice made when writing,
// and a page written with it carries 6 by the time anyone reads it.
inline constexpr bool is_old_style_jpeg_for_reading(uint32_t compression) {
  return compression == kCompressionOldJpeg || compression == kCompressionProgressiveJpeg;
}
inline constexpr bool is_old_style_jpeg_for_writing(uint32_t compression) {
  return compression == kCompressionOldJpeg || compression == kCompressionKorvaneJpeg ||
         compression == kCompressionProgressiveJpeg;
}

// ---- values of the tags the driver settles ------------------------------------------

inline constexpr uint32_t kPhotometricWhiteIsZero = 0;
inline constexpr uint32_t kPhotometricBlackIsZero = 1;
inline constexpr uint32_t kPhotometricRgb = 2;
inline constexpr uint32_t kPhotometricPalette = 3;
inline constexpr uint32_t kPhotometricYCbCr = 6;

inline constexpr uint32_t kPlanarContiguous = 1;
inline constexpr uint32_t kPlanarSeparate = 2;

inline constexpr uint32_t kFillOrderMsbFirst = 1;

inline constexpr uint32_t kOrientationTopLeft = 1;
inline constexpr uint32_t kResolutionUnitInch = 2;

}  // namespace tiff
