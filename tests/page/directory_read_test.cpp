// Turning a page's directory into tags: byte order, field types, skipped
// entries, data left in the file, and directories the file cuts short.
#include <algorithm>
#include <cstring>

#include "fixtures/param_names.h"
#include "page/field_types.h"
#include "support/orientation.h"
#include "page_fixture.h"
#include "support/byte_order.h"
#include "support/tiff_vocabulary.h"

namespace {

using fixtures::ByteOrder;
using fixtures::Entry;

class OrderTest : public PageTest, public ::testing::WithParamInterface<ByteOrder> {};

// Turns one value from host memory into file bytes and assumes a little-endian host. 0x12345678
// lies in memory as 78 56 34 12 and comes out as 12 34 56 78 for Big. It reverses the whole range,
// so an array passed in one call would also have its elements in reverse.
std::vector<uint8_t> FileOrder(const void *value, size_t n, ByteOrder order) {
  std::vector<uint8_t> bytes(static_cast<const uint8_t *>(value), static_cast<const uint8_t *>(value) + n);
  if (order == ByteOrder::Big) std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

// A `count` of 0 means one value per element. Types that take two elements per value must pass it:
// the SRATIONAL {0xFFFFFFFF, 3} is one value, so its caller gives 1. An entry that really counts
// zero values can't be made with a non-empty list here.
Entry Typed(uint16_t tag, uint16_t type, std::vector<uint32_t> values, uint32_t count = 0) {
  Entry e;
  e.tag = tag;
  e.type = type;
  e.count = count != 0 ? count : static_cast<uint32_t>(values.size());
  // The move comes last because the count above is taken from the size of `values`.
  e.values = std::move(values);
  return e;
}

// Entry `index` of the kept array, in host order.
struct KeptEntry {
  // These members follow the twelve bytes of a TIFF entry: tag, type, 32-bit count, then four
  // bytes for values or an offset.
  uint16_t tag, type;
  uint32_t count;
  // Kept as bytes because the type and count decide whether it holds inline values or an offset.
  uint8_t field[4];
};
// `index` must be below page->entryCount, as nothing checks it here. The fields are copied one by
// one with memcpy, so the entry needs no particular alignment.
KeptEntry Kept(TiffPage *page, int index) {
  KeptEntry e;
  const uint8_t *p = page->entries + 12 * index;
  std::memcpy(&e.tag, p, 2);
  std::memcpy(&e.type, p + 2, 2);
  std::memcpy(&e.count, p + 4, 4);
  std::memcpy(e.field, p + 8, 4);
  return e;
}

TEST_P(OrderTest, ValuesArriveInHostOrder) {
  fixtures::TiffBuilder b(GetParam());
  uint32_t strip = b.AddBlob(Pattern(16, 0));
  // The entries mix values that fit the four-byte field with values that don't. Two SHORTs take 4
  // bytes and stay inline, three take 6 and go elsewhere with an offset in the entry, so both ways
  // of loading are swapped and checked.
  b.AddIfd({fixtures::Long(tiff::kTagImageWidth, {300}), fixtures::Short(tiff::kTagBitsPerSample, {8, 8, 8}),
            fixtures::Short(tiff::kTagCompression, {1}), fixtures::Long(tiff::kTagStripOffsets, {strip}),
            fixtures::Short(tiff::kTagSamplesPerPixel, {3}), fixtures::Long(tiff::kTagStripByteCounts, {16}),
            fixtures::Rational(tiff::kTagXResolution, {72, 1}), fixtures::Ascii(tiff::kTagSoftware, "a writer"),
            fixtures::Short(tiff::kTagYCbCrSubSampling, {2, 1}), fixtures::Long(40000, {1, 0x01020304, 0xFFFFFFFF})});
  OpenDocument(b.Build());
  PagePtr page = Open();
  ASSERT_NE(page, nullptr);

  EXPECT_EQ(Values(Tag(page.get(), tiff::kTagImageWidth)), std::vector<uint32_t>{300});
  EXPECT_EQ(Values(Tag(page.get(), tiff::kTagBitsPerSample)), (std::vector<uint32_t>{8, 8, 8}));
  EXPECT_EQ(Values(Tag(page.get(), tiff::kTagStripOffsets)), std::vector<uint32_t>{strip});
  // A RATIONAL comes back as two numbers, numerator then denominator, and each half has to be
  // swapped by itself.
  EXPECT_EQ(Values(Tag(page.get(), tiff::kTagXResolution), ZEMT_TYPE_RATIONAL), (std::vector<uint32_t>{72, 1}));
  EXPECT_EQ(Values(Tag(page.get(), tiff::kTagYCbCrSubSampling)), (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(Values(Tag(page.get(), 40000)), (std::vector<uint32_t>{1, 0x01020304, 0xFFFFFFFF}));
  char text[9] = {};
  ASSERT_EQ(ZemtTagGetValues(Tag(page.get(), tiff::kTagSoftware), 0, ZEMT_TYPE_ASCII, 9, text), 0);
  EXPECT_STREQ(text, "a writer");
  for (uint32_t id : {tiff::kTagImageWidth, tiff::kTagBitsPerSample, tiff::kTagSoftware}) {
    EXPECT_EQ(tag_flags(Tag(page.get(), id)), 3u) << id;
  }
  ExpectNoChangedFlag(page.get());

  // The kept array: headers in host order, an inline SHORT pair per value,
  // an offset as one 32-bit value, the next-IFD field as in the file.
  ASSERT_EQ(page->entryCount, 10);
  // Index 8 is the ninth entry of the list above, counted in directory order.
  KeptEntry subsampling = Kept(page.get(), 8);
  EXPECT_EQ(subsampling.tag, tiff::kTagYCbCrSubSampling);
  EXPECT_EQ(subsampling.type, tiff::kTypeShort);
  EXPECT_EQ(subsampling.count, 2u);
  // Swapping the field as a single LONG would exchange the pair: big-endian 00 02 00 01 would read
  // as 1, 2 on a little-endian host instead of 2, 1.
  uint16_t pair[2];
  std::memcpy(pair, subsampling.field, 4);
  EXPECT_EQ(pair[0], 2);
  EXPECT_EQ(pair[1], 1);
  uint32_t offset = 0;
  // Entry 1 is BitsPerSample, whose three SHORTs don't fit the field, so the kept field is their
  // offset in the file.
  std::memcpy(&offset, Kept(page.get(), 1).field, 4);
  EXPECT_EQ(offset, b.ValueOffset(0, 1));
}

// Types beyond the first five keep their real sizes and come out right in
// both byte orders.
TEST_P(OrderTest, WiderTypesLoadWithTheirOwnSizes) {
  const ByteOrder order = GetParam();
  fixtures::TiffBuilder b(order);
  // Both numbers have exact binary forms, so the checks further down can compare with plain
  // equality.
  const float f = 1.5f;
  const double d = -2.25;
  const uint32_t ifdValue = 0x12345678;
  uint32_t strip = b.AddBlob(Pattern(4, 0));
  uint32_t fbits;
  // Typed takes 32-bit numbers, so the float is passed as its bit pattern and not converted to an
  // integer.
  std::memcpy(&fbits, &f, 4);
  // The double and the type 13 value go in as raw bytes and must be put in file order first. The
  // SSHORTs come as a pair that fits the field and as a triple that doesn't, to test sign and
  // swapping on both paths.
  b.AddIfd({fixtures::Long(tiff::kTagStripOffsets, {strip}), fixtures::Long(tiff::kTagStripByteCounts, {4}),
            Typed(40001, fixtures::kSShort, {0xFFFE, 3}), Typed(40002, fixtures::kSShort, {0x8000, 1, 0xFFFF}),
            Typed(40003, fixtures::kSLong, {0xFFFFFFFB, 7}), Typed(40004, fixtures::kFloat, {fbits}),
            fixtures::Raw(40005, fixtures::kDouble, 1, FileOrder(&d, 8, order)),
            Typed(40006, fixtures::kSRational, {0xFFFFFFFF, 3}, 1),
            fixtures::Raw(40007, 13, 1, FileOrder(&ifdValue, 4, order)), fixtures::Raw(40008, 99, 3, {7, 8, 9})});
  OpenDocument(b.Build());
  PagePtr page = Open();
  ASSERT_NE(page, nullptr);

  int16_t s2[2], s3[3];
  int32_t l2[2], r[2];
  float fv = 0;
  double dv = 0;
  uint32_t iv = 0;
  uint8_t u3[3];
  ASSERT_EQ(ZemtTagGetValues(Tag(page.get(), 40001), 0, ZEMT_TYPE_SSHORT, 2, s2), 0);
  ASSERT_EQ(ZemtTagGetValues(Tag(page.get(), 40002), 0, ZEMT_TYPE_SSHORT, 3, s3), 0);
  ASSERT_EQ(ZemtTagGetValues(Tag(page.get(), 40003), 0, ZEMT_TYPE_SLONG, 2, l2), 0);
  ASSERT_EQ(ZemtTagGetValues(Tag(page.get(), 40004), 0, ZEMT_TYPE_FLOAT, 1, &fv), 0);
  ASSERT_EQ(ZemtTagGetValues(Tag(page.get(), 40005), 0, ZEMT_TYPE_DOUBLE, 1, &dv), 0);
  ASSERT_EQ(ZemtTagGetValues(Tag(page.get(), 40006), 0, ZEMT_TYPE_SRATIONAL, 1, r), 0);
  ASSERT_EQ(ZemtTagGetValues(Tag(page.get(), 40007), 0, ZEMT_TYPE_IFD, 1, &iv), 0);
  // Type 99 has no ZEMT_TYPE constant, so the values are asked for with type 0 and arrive as one
  // byte each.
  ASSERT_EQ(ZemtTagGetValues(Tag(page.get(), 40008), 0, 0, 3, u3), 0);
  // The signed results follow from the bit patterns above: 0xFFFE is -2, 0x8000 is -32768 and
  // 0xFFFFFFFB is -5. A load that widened them as unsigned would fail here.
  EXPECT_EQ(s2[0], -2);
  EXPECT_EQ(s2[1], 3);
  EXPECT_EQ(s3[0], -32768);
  EXPECT_EQ(s3[1], 1);
  EXPECT_EQ(s3[2], -1);
  EXPECT_EQ(l2[0], -5);
  EXPECT_EQ(l2[1], 7);
  EXPECT_EQ(fv, 1.5f);
  EXPECT_EQ(dv, -2.25);
  EXPECT_EQ(r[0], -1);
  EXPECT_EQ(r[1], 3);
  EXPECT_EQ(iv, ifdValue);
  EXPECT_EQ(u3[0], 7);
  EXPECT_EQ(u3[2], 9);
  // In the order of tags 40001 to 40008. The unknown type 99 keeps its number even though it is
  // handled as bytes.
  const uint32_t ownTypes[] = {ZEMT_TYPE_SSHORT, ZEMT_TYPE_SSHORT,    ZEMT_TYPE_SLONG, ZEMT_TYPE_FLOAT,
                               ZEMT_TYPE_DOUBLE, ZEMT_TYPE_SRATIONAL, ZEMT_TYPE_IFD,   99};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(tag_type(Tag(page.get(), 40001 + i)), ownTypes[i]);

  // An inline SSHORT pair is converted per value in the kept array as well.
  int16_t kept[2];
  std::memcpy(kept, Kept(page.get(), 2).field, 4);
  EXPECT_EQ(kept[0], -2);
  EXPECT_EQ(kept[1], 3);
}

INSTANTIATE_TEST_SUITE_P(Page, OrderTest, ::testing::Values(ByteOrder::Little, ByteOrder::Big),
                         [](const auto &info) { return OrderName(info.param); });

// Size and swap unit differ for types 5 and 10, which are pairs of 32-bit numbers: 8 bytes per
// value, swapped 4 at a time. A double also takes 8 bytes but is swapped as a whole. Types outside
// the known range count as single bytes.
TEST(FieldTypes, SizesAndSwapUnits) {
  struct Case {
    uint32_t type, size, unit;
  } cases[] = {{1, 1, 1}, {2, 1, 1},  {3, 2, 2},  {4, 4, 4},  {5, 8, 4},  {6, 1, 1},  {7, 1, 1},  {8, 2, 2},
               {9, 4, 4}, {10, 8, 4}, {11, 4, 4}, {12, 8, 8}, {13, 4, 4}, {14, 1, 1}, {999, 1, 1}};
  for (const Case &c : cases) {
    EXPECT_EQ(field_type_size(c.type), c.size) << c.type;
    EXPECT_EQ(field_swap_unit(c.type), c.unit) << c.type;
  }
  // The product is 34359738360; in 32 bits it would wrap to 4294967288, and a size check against
  // the file could be fooled by such a wrap.
  EXPECT_EQ(field_byte_size(12, 0xFFFFFFFF), uint64_t{8} * 0xFFFFFFFF) << "no 32-bit wrap";
  uint8_t rational[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The last argument is a length in bytes, here one RATIONAL. Its halves are reversed separately
  // and keep their places.
  field_values_swap(rational, 5, 8);
  EXPECT_EQ(std::vector<uint8_t>(rational, rational + 8), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
}

// Every entry becomes a tag, whatever its number or type: a page edited
// and closed again keeps what it had.
TEST_F(PageTest, UndefinedBecomesByteAndEveryEntryMakesATag) {
  fixtures::TiffBuilder b;
  uint32_t strip = b.AddBlob(Pattern(4, 0));
  // The directory gathers the odd entries: a tag number below 254, both positions, a field of type
  // 0 and one of type UNDEFINED.
  b.AddIfd({fixtures::Long(200, {5}), fixtures::Long(tiff::kTagStripOffsets, {strip}),
            fixtures::Long(tiff::kTagStripByteCounts, {4}), fixtures::Rational(tiff::kTagXPosition, {1, 2}),
            fixtures::Rational(tiff::kTagYPosition, {3, 4}), fixtures::Raw(40000, 0, 1, {9}),
            fixtures::Raw(40001, fixtures::kUndefined, 6, {1, 2, 3, 4, 5, 6})});
  OpenDocument(b.Build());
  PagePtr page = Open(1, kPageModeRaw);
  ASSERT_NE(page, nullptr);

  // The comparison is of whole lists, so it also fixes the order: tags come in directory order
  // with nothing added.
  EXPECT_EQ(TagIds(page.get()), (std::vector<uint32_t>{200, tiff::kTagStripOffsets, tiff::kTagStripByteCounts,
                                                       tiff::kTagXPosition, tiff::kTagYPosition, 40000, 40001}));
  ZemtTag *undefined = Tag(page.get(), 40001);
  EXPECT_EQ(tag_type(undefined), uint32_t{ZEMT_TYPE_BYTE});
  EXPECT_EQ(Values(undefined), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  // The kept entry has its type changed along with the tag, so the two agree with each other
  // though the file still says UNDEFINED.
  EXPECT_EQ(Kept(page.get(), 6).type, tiff::kTypeByte);
  uint32_t position[2] = {};
  ASSERT_EQ(ZemtTagGetValues(Tag(page.get(), tiff::kTagYPosition), 0, ZEMT_TYPE_RATIONAL, 1, position), 0);
  EXPECT_EQ(position[0], 3u);
  EXPECT_EQ(position[1], 4u);
  // Type 0 is kept as it is and each of its values is taken as one byte.
  ZemtTag *typeless = Tag(page.get(), 40000);
  EXPECT_EQ(tag_type(typeless), 0u);
  EXPECT_EQ(Values(typeless), (std::vector<uint32_t>{9}));
}

// Data larger than the limit stay in the file: the tag holds their offset,
// flag 8 and the entry's count. The strip arrays are loaded whatever the limit.
struct LimitCase {
  uint32_t limit;
  size_t textLength;  // with its NUL
  bool inFile;
};

// The name is built from both numbers because GoogleTest needs distinct names, and neither number
// is unique among the cases.
std::string NameOf(const LimitCase &c) {
  return "Limit" + std::to_string(c.limit) + "_Text" + std::to_string(c.textLength) + "Bytes";
}

class LimitTest : public PageTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LimitTest, DataOverTheLimitStayInTheFile) {
  const LimitCase &c = GetParam();
  fixtures::TiffBuilder b;
  // Ten offsets make 40 bytes, as do ten counts. That is over the limits of 20 and 0, so those
  // cases show that the strip arrays are exempt.
  std::vector<uint32_t> offsets(10);
  for (uint32_t i = 0; i < 10; ++i) offsets[i] = b.AddBlob(Pattern(2, 0));
  b.AddIfd({fixtures::Long(tiff::kTagStripOffsets, offsets),
            fixtures::Long(tiff::kTagStripByteCounts, std::vector<uint32_t>(10, 2)),
            fixtures::Ascii(40000, std::string(c.textLength - 1, 'x'))});
  OpenDocument(b.Build());
  // The limit has to be set before the page is opened, as open decides what to load. The counts
  // are reset after it, so only the page's own reads are counted.
  ASSERT_EQ(ZemtTagSetLong(Prop(kPropTagDataLimit), c.limit), 0);
  memio::ResetCounts();
  PagePtr page = Open(1, kPageModeRaw);
  ASSERT_NE(page, nullptr);

  ZemtTag *text = Tag(page.get(), 40000);
  EXPECT_EQ(tag_count(text), c.textLength);
  // 11 is the usual 3 plus the flag 8 for data left in the file.
  EXPECT_EQ(tag_flags(text), c.inFile ? 11u : 3u);
  std::vector<uint32_t> values = Values(text);
  if (c.inFile) {
    // With the data left in the file, the tag's value is the offset of the text, which is entry 2
    // of directory 0.
    EXPECT_EQ(values[0], b.ValueOffset(0, 2));
    EXPECT_EQ(memio::Count(memio::Op::Read), 4) << "entry count, directory, the two strip arrays; not the text";
  } else {
    EXPECT_EQ(values[c.textLength - 2], uint32_t{'x'});
    EXPECT_EQ(values[c.textLength - 1], 0u);
  }
  EXPECT_EQ(Values(Tag(page.get(), tiff::kTagStripOffsets)), offsets);
  EXPECT_EQ(doc->tagDataLimit, c.limit);
}

// The limit itself still loads: with 20, a text of 20 bytes is read and one of 21 is not. With a
// limit of 0, four bytes are still available because they sit in the entry's own field, while five
// stay in the file.
INSTANTIATE_TEST_SUITE_P(Page, LimitTest,
                         ::testing::Values(LimitCase{20, 21, true}, LimitCase{20, 20, false}, LimitCase{0, 5, true},
                                           LimitCase{0, 4, false}, LimitCase{1000000, 3000, false}),
                         fixtures::ParamName());

// A count whose values the file cannot hold is cut to the values that lie
// in it: those load like any others, in one read of their size, nothing of
// the claimed size is made, and the page is named damaged.
TEST_F(PageTest, CountsBeyondTheFileHoldWhatTheFileHolds) {
  // The claimed sizes are picked to strain the arithmetic: 0xFFFFFFFF doubles need more than 32
  // bits to express, and 1000000000 LONGs come close to that bound.
  struct Case {
    uint16_t tag, type;
    uint32_t count;
  } cases[] = {{273, fixtures::kLong, 1000000000},
               {347, fixtures::kByte, 0xFFFFFFFF},
               {40000, fixtures::kDouble, 0xFFFFFFFF},
               {40001, fixtures::kAscii, 0x7FFFFFFF}};
  // All four entries point at the first byte behind the header, so their values overlap and run
  // through the directory itself to the end of the file.
  constexpr uint32_t kAt = 8;
  fixtures::TiffBuilder b;
  std::vector<Entry> entries = fixtures::BasicImageTags(8, 8, 8, 5);
  for (const Case &c : cases) entries.push_back(fixtures::Dangling(c.tag, c.type, c.count, kAt));
  std::sort(entries.begin(), entries.end(), [](const Entry &l, const Entry &r) { return l.tag < r.tag; });
  b.AddIfd(entries);
  const std::vector<uint8_t> file = b.Build();
  OpenDocument(file);

  for (uint32_t mode : {uint32_t{kPageModeRaw}, uint32_t{kPageModeRead}}) {
    SCOPED_TRACE(mode);
    memio::ResetCounts();
    PagePtr page = Open(1, mode);
    ASSERT_NE(page, nullptr);
    // With four cases the bound is six reads. Loading a cut value piece by piece would go over it.
    EXPECT_LE(memio::Count(memio::Op::Read), 2 + static_cast<int>(std::size(cases)))
        << "the entry count, the directory and one read per tag";
    for (const Case &c : cases) {
      ZemtTag *tag = Tag(page.get(), c.tag);
      const uint32_t size = tiff::type_size(c.type);
      // Only whole values count, so the division rounds down. With 196 bytes from kAt to the end,
      // 49 LONGs fit, but only 24 doubles, and the last 4 bytes are left out.
      const uint32_t held = static_cast<uint32_t>((file.size() - kAt) / size);
      EXPECT_EQ(tag_count(tag), held) << c.tag;
      EXPECT_EQ(tag_flags(tag) & ZEMT_FLAG_IN_FILE, 0u) << c.tag;
      const uint32_t lastAt = kAt + (held - 1) * size;
      // The last held value is compared with the file because an error of one in the cut shows
      // there first. For the DOUBLE, only the count and the flag are checked.
      if (c.type == fixtures::kLong) {
        EXPECT_EQ(tag_value(tag, held - 1), b.Get32(file, lastAt)) << c.tag;
      } else if (size == 1) {
        uint8_t last = 0;
        ASSERT_EQ(ZemtTagGetValues(tag, held - 1, 0, 1, &last), 0) << c.tag;
        EXPECT_EQ(last, file[lastAt]) << c.tag;
      }
    }
    // The whole value is compared, so naming any other damage besides the cut values fails too.
    EXPECT_EQ(tag_value(Tag(page.get(), kPagePropDamaged), 0), uint32_t{kDamageValuesCut});
  }
}

struct CutCase {
  const char *name;
  uint32_t cut;        // bytes taken off the end of the file
  uint16_t stated;     // the entry count written, 0 = the real one
  // Signed like page->entryCount; a stated count with the top bit set reads as negative and keeps
  // no entries.
  int16_t entryCount;  // entries kept
  bool nextNoted;
  bool entriesCut = false;  // the file ends before entries the directory declares
};

class CutTest : public PageTest, public ::testing::WithParamInterface<CutCase> {};

// The directory is the last thing in the file and links to offset 16.
TEST_P(CutTest, DirectoryCutShortByTheEndOfTheFile) {
  const CutCase &c = GetParam();
  fixtures::TiffBuilder b;
  b.AddBlob(Pattern(16, 0));
  // Three entries make a directory of 2 + 3 * 12 + 4 = 42 bytes. The cuts are measured against
  // that: 40 leaves only the entry count, and 5 takes the link and one byte of the last entry.
  size_t ifd = b.AddIfd({fixtures::Long(tiff::kTagImageWidth, {1}), fixtures::Long(tiff::kTagStripOffsets, {8}),
                         fixtures::Long(tiff::kTagStripByteCounts, {4})});
  b.Ifd(ifd).nextOffset = 16;
  if (c.stated != 0) b.Ifd(ifd).entryCount = c.stated;
  // The first build only tells the full size, from which the cut is worked out. The second one
  // yields the shortened file.
  std::vector<uint8_t> bytes = b.Build();
  b.Truncate(static_cast<uint32_t>(bytes.size() - c.cut));
  OpenDocument(b.Build());

  PagePtr page = Open(1, kPageModeRaw);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->entryCount, c.entryCount);
  std::vector<uint32_t> ids = TagIds(page.get());
  // The damage property is a tag without a directory entry, so it must go before the tags are
  // compared with the entries.
  std::erase(ids, uint32_t{kPagePropDamaged});
  EXPECT_EQ(static_cast<int>(ids.size()), c.entryCount);
  // Entries the file cuts off leave the page damaged, and their bytes to be
  // filled with zeros before anything is appended.
  EXPECT_EQ(tag_value(Tag(page.get(), kPagePropDamaged), 0), c.entriesCut ? uint32_t{kDamageDirectoryCut} : 0u);
  if (c.entriesCut) {
    // The end is worked out from the number of entries the directory claims, not from those kept,
    // so a stated 1000 moves it far past the end of the file.
    const uint32_t declared = c.stated != 0 ? c.stated : 3;
    EXPECT_EQ(doc->cutLinkEnd, tag_value(doc->ifdOffsets, 1) + tiff::directory_size(declared));
  }
  // Pages count from 1 in this array, so 2 values mean that page 1 alone is known, and 3 that the
  // link to page 2 was noted.
  EXPECT_EQ(tag_count(doc->ifdOffsets), c.nextNoted ? 3u : 2u);
  if (c.nextNoted) {
    EXPECT_EQ(tag_value(doc->ifdOffsets, 2), 16u);
  }
  EXPECT_EQ(doc->chainEnded, c.nextNoted ? 0 : 1);
}

// In CountPastTheEnd the three real entries are followed by only the 4 bytes of the link, too few
// for a fourth. 0x8001 is -32767 as a signed 16-bit number: no entries, no link, and no damage
// named either.
INSTANTIATE_TEST_SUITE_P(Page, CutTest,
                         ::testing::Values(CutCase{"Whole", 0, 0, 3, true},
                                           // "10 00" of the link remain: the rest reads as zeros.
                                           CutCase{"HalfTheLink", 2, 0, 3, true}, CutCase{"NoLink", 4, 0, 3, false},
                                           CutCase{"IntoTheLastEntry", 5, 0, 2, false, true},
                                           CutCase{"OnlyTheCount", 40, 0, 0, false, true},
                                           CutCase{"CountPastTheEnd", 0, 1000, 3, false, true},
                                           CutCase{"NegativeCount", 0, 0x8001, 0, false}),
                         fixtures::ParamName());

// 0xFFFF reads as -1, so the page has no entries and therefore no strips. A raw open accepts that,
// as the NegativeCount case above shows, but a read open returns the error and leaves it as the
// document's last one.
TEST_F(PageTest, NegativeEntryCountIsNoStripsUnlessRaw) {
  fixtures::TiffBuilder b;
  size_t ifd = b.AddIfd({fixtures::Long(tiff::kTagStripOffsets, {8}), fixtures::Long(tiff::kTagStripByteCounts, {4})});
  b.Ifd(ifd).entryCount = 0xFFFF;
  OpenDocument(b.Build());
  int32_t rc = 0;
  EXPECT_EQ(Open(1, kPageModeRead, &rc), nullptr);
  EXPECT_EQ(rc, kErrNoStrips);
  EXPECT_EQ(ZemTiffError(doc), kErrNoStrips);
}

TEST_F(PageTest, NextDirectoryIsNotedButALoopIsNot) {
  fixtures::TiffBuilder b;
  b.AddIfd({fixtures::Long(tiff::kTagStripOffsets, {8}), fixtures::Long(tiff::kTagStripByteCounts, {4})});
  size_t second =
      b.AddIfd({fixtures::Long(tiff::kTagStripOffsets, {8}), fixtures::Long(tiff::kTagStripByteCounts, {4})});
  // This is the builder's index of a directory, not an offset in the file.
  b.Ifd(second).nextIfd = 0;  // back to page 1
  OpenDocument(b.Build());

  PagePtr first = Open(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(tag_count(doc->ifdOffsets), 3u) << "page 2 learned from page 1's directory";
  EXPECT_EQ(tag_value(doc->ifdOffsets, 2), b.IfdOffset(1));
  EXPECT_EQ(doc->chainEnded, 0);

  // The link leads to an offset already in the array, so the array keeps its 3 values and the
  // chain is marked as ended. If it were noted again, the page count would grow with each turn of
  // the loop.
  PagePtr looping = Open(2);
  ASSERT_NE(looping, nullptr);
  EXPECT_EQ(tag_count(doc->ifdOffsets), 3u);
  EXPECT_EQ(doc->chainEnded, 1);
  EXPECT_EQ(ZemTiffDocPageCount(doc), 2);
}

// Each file value of Orientation, 0 to 9, and the host's number it reads as.
struct OrientationCase {
  uint32_t file, host;
};

std::string NameOf(const OrientationCase &c) { return "File" + std::to_string(c.file); }

class OrientationTest : public PageTest, public ::testing::WithParamInterface<OrientationCase> {};

// Open changes the number in both modes without setting the changed flag, since a page would
// otherwise count as edited just for being read. File values outside 1 to 8 read as 1.
TEST_P(OrientationTest, OrientationIsMappedToTheHostNumbering) {
  const OrientationCase &c = GetParam();
  fixtures::TiffBuilder b;
  b.AddIfd({fixtures::Long(tiff::kTagStripOffsets, {8}), fixtures::Short(tiff::kTagOrientation, {c.file}),
            fixtures::Long(tiff::kTagStripByteCounts, {4})});
  OpenDocument(b.Build());
  for (uint32_t mode : {uint32_t{kPageModeRead}, uint32_t{kPageModeRaw}}) {
    PagePtr page = Open(1, mode);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Values(Tag(page.get(), tiff::kTagOrientation)), std::vector<uint32_t>{c.host});
    ExpectNoChangedFlag(page.get());
  }
}

INSTANTIATE_TEST_SUITE_P(Page, OrientationTest,
                         ::testing::Values(OrientationCase{0, 1}, OrientationCase{1, 1}, OrientationCase{2, 5},
                                           OrientationCase{3, 3}, OrientationCase{4, 7}, OrientationCase{5, 6},
                                           OrientationCase{6, 4}, OrientationCase{7, 8}, OrientationCase{8, 2},
                                           OrientationCase{9, 1}),
                         fixtures::ParamName());

// The table is indexed by the host's number and undoes the mapping above: file 6 reads as 4, and
// host 4 gives 6 again.
TEST(Orientation, HostNumberingGoesBackToTheFile) {
  const uint32_t toFile[] = {0, 1, 8, 3, 6, 2, 5, 4, 7};
  for (uint32_t host = 0; host <= 8; ++host) EXPECT_EQ(orientation_to_file(host), toFile[host]);
  // The round trip starts at 1 because 0 reads as 1 and could not come back as 0.
  for (uint32_t file = 1; file <= 8; ++file) EXPECT_EQ(orientation_to_file(orientation_from_file(file)), file);
}

// Each failing read or seek during open fails the open with that code and
// leaves no handle; the first run that injects nothing opens the page.
TEST_F(PageTest, IoFailureDuringOpenIsPassedThrough) {
  fixtures::TiffBuilder b;
  uint32_t strip = b.AddBlob(Pattern(8, 0));
  // The three SHORTs and the text are too long for their entries, so open needs further reads
  // after the directory, and faults can hit those as well.
  b.AddIfd({fixtures::Short(tiff::kTagBitsPerSample, {8, 8, 8}), fixtures::Long(tiff::kTagStripOffsets, {strip}),
            fixtures::Long(tiff::kTagStripByteCounts, {8}), fixtures::Ascii(tiff::kTagSoftware, "more than four")});
  OpenDocument(b.Build());
  for (memio::Op op : {memio::Op::Read, memio::Op::Seek}) {
    bool opened = false;
    // `n` picks which call fails. The limit of 20 only stops the loop if open never gets through,
    // and then the check on `opened` below fails.
    for (int n = 1; n < 20 && !opened; ++n) {
      SCOPED_TRACE(testing::Message() << (op == memio::Op::Read ? "read " : "seek ") << n);
      memio::Fail(op, n, kErrReadFailed);
      int32_t rc = 0;
      PagePtr page = Open(1, kPageModeRead, &rc);
      // The fault is cleared before the page is used or closed. In the run that succeeds it has
      // not struck yet and could otherwise hit a later call.
      memio::ClearFaults();
      opened = page != nullptr;
      if (!opened) {
        // Either code is accepted, as the injected one is kErrReadFailed even when the failing
        // call is a seek.
        EXPECT_TRUE(rc == kErrReadFailed || rc == kErrSeekFailed) << rc;
        EXPECT_EQ(ZemTiffError(doc), rc);
      } else {
        EXPECT_EQ(Values(Tag(page.get(), tiff::kTagBitsPerSample)), (std::vector<uint32_t>{8, 8, 8}));
      }
      // The open pages form a ring, which is empty when its head points to itself. The check runs
      // while `page` is still in scope, so a successful open must show up in the ring and a failed
      // one must leave it empty.
      EXPECT_EQ(doc->openPages.next == &doc->openPages, !opened);
    }
    EXPECT_TRUE(opened);
  }
}

}  // namespace
