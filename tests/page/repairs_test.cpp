// Repairs and derivations at page open: resolutions, missing basic tags,
// ImageLength, RowsPerStrip, StripByteCounts estimates and the first-strip clamp.
#include <algorithm>
#include <cstring>

#include "page_fixture.h"
#include "support/tiff_vocabulary.h"

namespace {

using fixtures::Entry;

// TIFF wants directory entries in ascending tag order, and the tests append a case's entries at
// the end. ImageLength (257), for example, has to move in front of StripOffsets (273).
std::vector<Entry> Sorted(std::vector<Entry> entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const Entry &l, const Entry &r) { return l.tag < r.tag; });
  return entries;
}

struct ResolutionCase {
  const char *name;
  Entry entry;
  uint32_t mode;
  uint32_t type, count;
  std::vector<uint32_t> values;  // as RATIONAL pairs for type 5, else as LONGs
};

class ResolutionTest : public PageTest, public ::testing::WithParamInterface<ResolutionCase> {};

TEST_P(ResolutionTest, RepairedUnlessRaw) {
  const ResolutionCase &c = GetParam();
  fixtures::TiffBuilder b;
  b.AddIfd(
      Sorted({fixtures::Long(tiff::kTagStripOffsets, {8}), fixtures::Long(tiff::kTagStripByteCounts, {1}), c.entry}));
  OpenDocument(b.Build());
  PagePtr page = Open(1, c.mode);
  ASSERT_NE(page, nullptr);
  ZemtTag *tag = Tag(page.get(), c.entry.tag);
  EXPECT_EQ(tag_type(tag), c.type);
  EXPECT_EQ(tag_count(tag), c.count);
  EXPECT_EQ(Values(tag, c.type), c.values);
  // The kept entry says what the tag says.
  uint16_t keptType = 0;
  uint32_t keptCount = 0;
  // StripOffsets (273) and StripByteCounts (279) sort before the resolution tags (282 and 283), so
  // the tested entry is the third, at byte 24. Within its 12 bytes the type follows the 2-byte tag
  // and the count starts at byte 4. A repair has to update this copy along with the tag.
  std::memcpy(&keptType, page->entries + 12 * 2 + 2, 2);
  std::memcpy(&keptCount, page->entries + 12 * 2 + 4, 4);
  EXPECT_EQ(keptType, c.type);
  EXPECT_EQ(keptCount, c.count);
  ExpectNoChangedFlag(page.get());
}

// Two LONGs take 8 bytes, as one RATIONAL does, so 300 and 2 become 300/2 with the same values. A
// zero denominator is replaced by 200/1, also for a LONG pair that first had to change its type.
// Three LONGs do not make one RATIONAL and stay. Raw mode changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Page, ResolutionTest,
    ::testing::Values(
        ResolutionCase{
            "TwoLongsBecomeARational", fixtures::Long(tiff::kTagXResolution, {300, 2}), kPageModeRead, 5, 1, {300, 2}},
        ResolutionCase{"TwoLongsRaw", fixtures::Long(tiff::kTagXResolution, {300, 2}), kPageModeRaw, 4, 2, {300, 2}},
        ResolutionCase{
            "ZeroDenominator", fixtures::Rational(tiff::kTagYResolution, {72, 0}), kPageModeRead, 5, 1, {200, 1}},
        ResolutionCase{
            "ZeroDenominatorRaw", fixtures::Rational(tiff::kTagYResolution, {72, 0}), kPageModeRaw, 5, 1, {72, 0}},
        ResolutionCase{"TwoLongsWithZeroDenominator",
                       fixtures::Long(tiff::kTagYResolution, {96, 0}),
                       kPageModeRead,
                       5,
                       1,
                       {200, 1}},
        ResolutionCase{
            "ThreeLongsStay", fixtures::Long(tiff::kTagXResolution, {1, 2, 3}), kPageModeRead, 4, 3, {1, 2, 3}}),
    [](const auto &info) { return info.param.name; });

TEST_F(PageTest, NoStripsFailsUnlessRaw) {
  fixtures::TiffBuilder b;
  b.AddIfd({fixtures::Long(tiff::kTagImageWidth, {8})});
  b.AddIfd({fixtures::Long(tiff::kTagImageWidth, {8}), fixtures::Long(tiff::kTagTileOffsets, {8})});
  OpenDocument(b.Build());
  int32_t rc = 0;
  // A failed open gives null and reports the same code in two places, in `rc` and as the
  // document's error.
  EXPECT_EQ(Open(1, kPageModeRead, &rc), nullptr);
  EXPECT_EQ(rc, kErrNoStrips);
  EXPECT_EQ(ZemTiffError(doc), kErrNoStrips);
  EXPECT_NE(Open(1, kPageModeRaw), nullptr);
  EXPECT_NE(Open(2, kPageModeRead), nullptr) << "TileOffsets alone will do";
}

TEST_F(PageTest, MissingBasicTagsAreAddedAsOne) {
  fixtures::TiffBuilder b;
  b.AddIfd({fixtures::Long(tiff::kTagImageWidth, {8}), fixtures::Long(tiff::kTagStripOffsets, {8}),
            fixtures::Long(tiff::kTagStripByteCounts, {1})});
  OpenDocument(b.Build());
  PagePtr page = Open();
  ASSERT_NE(page, nullptr);
  for (uint32_t id : {tiff::kTagBitsPerSample, tiff::kTagSamplesPerPixel, tiff::kTagCompression}) {
    ZemtTag *tag = Tag(page.get(), id);
    EXPECT_EQ(Values(tag), std::vector<uint32_t>{1}) << id;
    EXPECT_EQ(tag_type(tag), uint32_t{ZEMT_TYPE_SHORT}) << id;
    // Flags of 0 set an added tag apart from one that came with the file; EstimateTest expects 3
    // for a StripByteCounts read from the file.
    EXPECT_EQ(tag_flags(tag), 0u) << id;
  }
  // The page keeps direct pointers to some tags. They must point at the tags just added, or code
  // that goes through them would miss the default values.
  EXPECT_EQ(page->bitsPerSample, Tag(page.get(), tiff::kTagBitsPerSample));
  EXPECT_EQ(page->compression, Tag(page.get(), tiff::kTagCompression));
  PagePtr raw = Open(1, kPageModeRaw);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(Tag(raw.get(), tiff::kTagBitsPerSample), nullptr);
}

struct LengthCase {
  const char *name;
  uint32_t compression, bitsPerSample, width, byteCount;
  uint32_t length;  // 0: none derived
  uint32_t type;
};

class LengthTest : public PageTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LengthTest, ImageLengthFromTheFirstStrip) {
  const LengthCase &c = GetParam();
  fixtures::TiffBuilder b;
  // The strip's 16 bytes are far fewer than the 800 most cases claim. The length still comes out
  // as 100, so it is derived from the count in the file before the first strip is clamped to the
  // end of the file.
  uint32_t strip = b.AddBlob(Pattern(16, 0));
  b.AddIfd({fixtures::Long(tiff::kTagImageWidth, {c.width}),
            fixtures::Short(tiff::kTagBitsPerSample, {c.bitsPerSample}),
            fixtures::Short(tiff::kTagCompression, {c.compression}), fixtures::Long(tiff::kTagStripOffsets, {strip}),
            fixtures::Long(tiff::kTagStripByteCounts, {c.byteCount})});
  OpenDocument(b.Build());
  PagePtr page = Open();
  ASSERT_NE(page, nullptr);
  ZemtTag *length = Tag(page.get(), tiff::kTagImageLength);
  if (c.length == 0) {
    EXPECT_EQ(length, nullptr);
    return;
  }
  EXPECT_EQ(Values(length), std::vector<uint32_t>{c.length});
  EXPECT_EQ(tag_type(length), c.type);
  EXPECT_EQ(page->imageLength, length);
  ExpectNoChangedFlag(page.get());
}

// The length is the byte count divided by the bytes of a row. 64 pixels of 1 bit are 8 bytes, and
// 800 / 8 = 100. 40 pixels are 5 bytes, padded to 8 for compression 50001; without the padding the
// result would be 160. 0x80000000 / 100 gives 21474836, so the count is unsigned here and the
// length needs a LONG. None is derived from compressed data, from a width of 0, which would divide
// by zero, or from a row whose size passes 32 bits.
INSTANTIATE_TEST_SUITE_P(Page, LengthTest,
                         ::testing::Values(LengthCase{"Uncompressed", 1, 1, 64, 800, 100, ZEMT_TYPE_SHORT},
                                           LengthCase{"WordAligned", 32771, 1, 64, 800, 100, ZEMT_TYPE_SHORT},
                                           LengthCase{"DwordAligned", 50001, 1, 40, 800, 100, ZEMT_TYPE_SHORT},
                                           LengthCase{"LongerThan16Bits", 1, 8, 100, 0x80000000, 21474836,
                                                      ZEMT_TYPE_LONG},
                                           LengthCase{"CompressedGetsNone", 5, 1, 64, 800, 0, 0},
                                           LengthCase{"ZeroWidthGetsNone", 1, 1, 0, 800, 0, 0},
                                           LengthCase{"RowTooLongGetsNone", 1, 0xFFFF, 0xFFFFFFFF, 800, 0, 0}),
                         fixtures::ParamName());

struct RowsCase {
  const char *name;
  uint32_t rows, length, expected;
};

class RowsTest : public PageTest, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(RowsTest, RowsPerStripIsBoundedByImageLength) {
  const RowsCase &c = GetParam();
  fixtures::TiffBuilder b;
  b.AddIfd({fixtures::Long(tiff::kTagImageLength, {c.length}), fixtures::Long(tiff::kTagStripOffsets, {8}),
            fixtures::Long(tiff::kTagRowsPerStrip, {c.rows}), fixtures::Long(tiff::kTagStripByteCounts, {1})});
  OpenDocument(b.Build());
  PagePtr page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Values(page->rowsPerStrip), std::vector<uint32_t>{c.expected});
  PagePtr raw = Open(1, kPageModeRaw);
  EXPECT_EQ(Values(raw->rowsPerStrip), std::vector<uint32_t>{c.rows});
}

// The smaller value wins, compared as unsigned numbers: 4294967295, which TIFF uses for an image
// in a single strip, becomes 100. An ImageLength of 0 sets no bound, so 200 stays.
INSTANTIATE_TEST_SUITE_P(Page, RowsTest,
                         ::testing::Values(RowsCase{"AllBitsSet", 4294967295u, 100, 100},
                                           RowsCase{"HighBitSet", 0x80000000, 100, 100},
                                           RowsCase{"MoreThanTheImage", 200, 100, 100},
                                           RowsCase{"FewerThanTheImage", 50, 100, 50},
                                           RowsCase{"ImageLengthZero", 200, 0, 200}),
                         fixtures::ParamName());

// Without StripByteCounts: spread over the offsets when the row size is
// unknown, else from the rows; the second rule (ImageLength) wins.
struct EstimateCase {
  const char *name;
  uint32_t compression;
  std::vector<Entry> extra;
  bool spread;
  uint32_t single;  // the estimate when not spread; 0: up to the directory after the strips
  bool fromFile;
};

class EstimateTest : public PageTest, public ::testing::WithParamInterface<EstimateCase> {};

TEST_P(EstimateTest, StripByteCountsEstimates) {
  const EstimateCase &c = GetParam();
  fixtures::TiffBuilder b;
  // The first strip has 200 bytes, so estimates of 160 and 80 end inside it and the clamp does not
  // change them.
  std::vector<uint32_t> offsets = {b.AddBlob(Pattern(200, 0)), b.AddBlob(Pattern(30, 0)), b.AddBlob(Pattern(10, 0))};
  std::vector<Entry> entries = {
      fixtures::Long(tiff::kTagImageWidth, {8}), fixtures::Short(tiff::kTagBitsPerSample, {8}),
      fixtures::Short(tiff::kTagCompression, {c.compression}), fixtures::Long(tiff::kTagStripOffsets, offsets)};
  entries.insert(entries.end(), c.extra.begin(), c.extra.end());
  b.AddIfd(Sorted(entries));
  std::vector<uint8_t> bytes = b.Build();
  OpenDocument(bytes);
  PagePtr page = Open();
  ASSERT_NE(page, nullptr);
  const auto end = static_cast<uint32_t>(bytes.size());
  if (c.spread) {
    // Each strip is taken to run up to the next offset and the last one to the end of the file, so
    // the last count takes in the directory too.
    EXPECT_EQ(Values(page->stripByteCounts),
              (std::vector<uint32_t>{offsets[1] - offsets[0], offsets[2] - offsets[1], end - offsets[2]}));
  } else {
    // The directory follows all three strips, so the first strip's count, when no row size bounds
    // it, runs past the other two and is cut where the directory starts.
    const uint32_t expected = c.single != 0 ? c.single : b.IfdOffset(0) - offsets[0];
    EXPECT_EQ(Values(page->stripByteCounts), std::vector<uint32_t>{expected});
  }
  // A created StripByteCounts is not written unless the host asks.
  EXPECT_EQ(tag_flags(page->stripByteCounts), c.fromFile ? 3u : 0u);
  ExpectNoChangedFlag(page.get());
}

// A row is 8 pixels of 8 bits, 8 bytes. ImageLength 20 gives 160, although RowsPerStrip 10 alone
// would give 80. With ImageLength 70000 the result from RowsPerStrip stands. A count of 0 in the
// file is estimated like a missing one when the rows are known; with compression 5 it stays a
// single value and is not spread over the three offsets.
INSTANTIATE_TEST_SUITE_P(
    Page, EstimateTest,
    ::testing::Values(
        EstimateCase{"SpreadOverOffsets", 5, {}, true, 0, false},
        EstimateCase{"FromImageLength",
                     1,
                     {fixtures::Long(tiff::kTagImageLength, {20}), fixtures::Long(tiff::kTagRowsPerStrip, {10})},
                     false,
                     160,
                     false},
        EstimateCase{"FromRowsPerStripWhenLengthIsHuge",
                     1,
                     {fixtures::Long(tiff::kTagImageLength, {70000}), fixtures::Long(tiff::kTagRowsPerStrip, {10})},
                     false,
                     80,
                     false},
        EstimateCase{"ZeroCountIsEstimatedToo",
                     1,
                     {fixtures::Long(tiff::kTagImageLength, {20}), fixtures::Long(tiff::kTagStripByteCounts, {0})},
                     false,
                     160,
                     true},
        EstimateCase{"ZeroCountIsNotSpread", 5, {fixtures::Long(tiff::kTagStripByteCounts, {0})}, false, 0, true}),
    fixtures::ParamName());

// The first strip ends at the end of the file, or at a directory that
// starts inside it.
struct ClampCase {
  const char *name;
  std::vector<Entry> counts;  // StripByteCounts, or none
  bool secondPage;
  uint32_t expected;
};

class ClampTest : public PageTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(ClampTest, FirstStripIsClamped) {
  const ClampCase &c = GetParam();
  fixtures::TiffBuilder b;
  // Page 1's directory at 8, its strip at 200; page 2's directory at 230.
  std::vector<Entry> entries = {fixtures::Short(tiff::kTagCompression, {5}),
                                fixtures::Long(tiff::kTagStripOffsets, {200})};
  entries.insert(entries.end(), c.counts.begin(), c.counts.end());
  b.AddIfd(entries, 8);
  b.AddBlob(Pattern(50, 0), 200);
  if (c.secondPage) {
    // This directory starts 30 bytes into the 50-byte blob, so strip and directory overlap. The
    // blob at 280 takes the file to 300, where the end of the file alone would allow 100 bytes; a
    // result of 30 can thus only come from the directory.
    b.AddIfd({fixtures::Long(tiff::kTagStripOffsets, {200}), fixtures::Long(tiff::kTagStripByteCounts, {1})}, 230);
    b.AddBlob(Pattern(20, 0), 280);
  }
  OpenDocument(b.Build());
  PagePtr page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Values(page->stripByteCounts), std::vector<uint32_t>{c.expected});
  ExpectNoChangedFlag(page.get());
}

// Without a second page the file ends at 250, which leaves the strip at 200 with 50 bytes. The
// directory at 230 leaves it 30, also when no count is given. A count of 20 ends at 220, before
// the directory, and is left alone.
INSTANTIATE_TEST_SUITE_P(
    Page, ClampTest,
    ::testing::Values(
        ClampCase{"AtTheEndOfTheFile", {fixtures::Long(tiff::kTagStripByteCounts, {1000})}, false, 50},
        ClampCase{"NegativeCountAtTheEnd", {fixtures::Long(tiff::kTagStripByteCounts, {0x80000000})}, false, 50},
        ClampCase{"AtALaterDirectory", {fixtures::Long(tiff::kTagStripByteCounts, {1000})}, true, 30},
        ClampCase{"EstimateAtALaterDirectory", {}, true, 30},
        ClampCase{"InsideStaysAsItIs", {fixtures::Long(tiff::kTagStripByteCounts, {20})}, true, 20}),
    fixtures::ParamName());

// The clamp of a single SHORT count that an estimate made larger than 16
// bits keeps every bit of it.
TEST_F(PageTest, ClampOfAShortCountKeepsItsBits) {
  fixtures::TiffBuilder b;
  // The directory at 8 has six entries and ends at 8 + 2 + 72 + 4 = 86, ahead of the strip. The
  // count of 0 is what sets off the estimate of 800000 bytes.
  b.AddIfd({fixtures::Long(tiff::kTagImageWidth, {800}), fixtures::Long(tiff::kTagImageLength, {1000}),
            fixtures::Short(tiff::kTagBitsPerSample, {8}), fixtures::Short(tiff::kTagCompression, {1}),
            fixtures::Long(tiff::kTagStripOffsets, {200}), fixtures::Short(tiff::kTagStripByteCounts, {0})},
           8);
  b.AddBlob(Pattern(70000, 0), 200);
  OpenDocument(b.Build());
  PagePtr page = Open();
  ASSERT_NE(page, nullptr);
  uint32_t count = 0;
  ASSERT_EQ(ZemtTagGetLong(page->stripByteCounts, &count), 0);
  // The file ends at 200 + 70000. Cut to the 16 bits of the entry's SHORT type, the count would
  // come back as 70000 - 65536 = 4464.
  EXPECT_EQ(count, 70000u) << "800 x 1000 estimated, cut at the end of the file";
}

}  // namespace
