// Old-style JPEG pages: the close points the directory into the one stream
// the page holds and patches the frame header's line count.
#include <gtest/gtest.h>

#include "ifd_parse.h"
#include "jpeg_stream.h"
#include "write_fixture.h"

namespace {

// A built JPEG stream with the positions the directory is expected to name. They count from the
// stream's first byte, so the test adds the file offset of the strip before comparing.
struct Stream {
  JpegStream s;
  uint32_t sofLines = 0;  // stream position of the line count field
  // Table positions in the order the tables were given: q by table number, h as DC 0, AC 0, DC 1,
  // AC 1.
  std::vector<uint32_t> q, h;
};

// The frame header gets 0x0101 lines, which differs from the page's ImageLength of 33, so a
// patched count can be told from an untouched one.
Stream MakeStream(uint8_t sofCode) {
  Stream st;
  JpegStream &s = st.s;
  s.soi();
  st.q = s.dqt({0x00, 0x01});
  // The high digit of each first number is the class, 0 for DC and 1 for AC, and the low digit the
  // table number.
  st.h = s.dht({{0x00, {1}}, {0x10, {2}}, {0x01, {1}}, {0x11, {0, 1}}});
  st.sofLines = s.sof(sofCode, 0x0101, {{1, 0x22, 0}, {2, 0x11, 1}, {3, 0x11, 1}}) + 4;
  s.sos({{1, 0x00}, {2, 0x11}, {3, 0x11}});
  s.entropy(200);
  s.eoi();
  return st;
}

struct JpegCase {
  const char *name;
  uint32_t compression;
  // Selects the expectations: 0xC0 wants a patched line count and table tags, any other code wants
  // neither.
  uint8_t sofCode;
  bool big;
  bool reserve;
};

class OldStyleJpeg : public WriteTest, public ::testing::WithParamInterface<JpegCase> {};

TEST_P(OldStyleJpeg, DirectoryPointsIntoTheStream) {
  const JpegCase &c = GetParam();
  const bool baseline = c.sofCode == 0xC0;
  NewDocument(c.big, c.reserve);
  TiffPage *page = OpenPage(1, kPageModeInsert);
  ASSERT_NE(page, nullptr);
  SetLong(page, tiff::kTagCompression, c.compression);
  SetLong(page, tiff::kTagSamplesPerPixel, 3);
  SetLong(page, tiff::kTagBitsPerSample, 8);
  SetLong(page, tiff::kTagImageWidth, 64);
  SetLong(page, tiff::kTagImageLength, 33);
  const Stream st = MakeStream(c.sofCode);
  const auto n = static_cast<uint32_t>(st.s.bytes.size());
  // Split so that a table and the frame header cross calls; no closing call.
  const uint32_t cut = st.q[1] + 10;
  // The first call ends ten bytes into quantization table 1; the rest of that table and all later
  // segments arrive with the second.
  ASSERT_EQ(ZemTiffPageWrite(page, st.s.bytes.data(), cut), static_cast<int32_t>(cut));
  ASSERT_EQ(ZemTiffPageWrite(page, st.s.bytes.data() + cut, n - cut), static_cast<int32_t>(n - cut));
  // Taken while the page is open, then used as the base for every stream position checked in the
  // closed file.
  const uint32_t start = tag_value(Tag(page, tiff::kTagStripOffsets), 0);
  ASSERT_EQ(ZemTiffPageClose(page), 0) << doc->lastError;

  const std::vector<uint8_t> file = Bytes();
  const ParsedIfd ifd = ParseIfd(file, Offsets().at(1), c.big);
  // A missing tag gives 0xFFFFFFFF, which no check below expects. A SHORT 6 makes the field
  // 0x00060000 in a big-endian file and 0x00000006 in a little-endian one; both come out as 6.
  auto value = [&](uint16_t tag) {
    const ParsedEntry *e = ifd.find(tag);
    if (e == nullptr) return 0xFFFFFFFFu;
    if (e->type != tiff::kTypeShort) return e->field;  // a SHORT sits in the field's first two bytes
    return c.big ? e->field >> 16 : e->field & 0xFFFFu;
  };
  EXPECT_EQ(value(tiff::kTagCompression), tiff::kCompressionOldJpeg) << "every old-style JPEG kind is written as 6";
  EXPECT_EQ(value(tiff::kTagJpegProc), 1u);
  EXPECT_EQ(value(tiff::kTagJpegInterchangeFormat), start);
  // The interchange pair and the single strip describe the same n bytes.
  EXPECT_EQ(value(tiff::kTagJpegInterchangeFormatLength), n);
  EXPECT_EQ(value(tiff::kTagStripByteCounts), n);
  EXPECT_EQ(value(tiff::kTagStripOffsets), start);
  EXPECT_EQ(value(tiff::kTagPhotometric), tiff::kPhotometricYCbCr) << "three samples of JPEG data are YCbCr";
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + start, file.begin() + start + 4),
            std::vector<uint8_t>(st.s.bytes.begin(), st.s.bytes.begin() + 4));
  const uint32_t lines = start + st.sofLines;
  if (baseline) {
    // JPEG stores the count high byte first whatever the TIFF byte order, so 33 is 00 21 in both
    // layouts.
    EXPECT_EQ(file[lines] * 256 + file[lines + 1], 33) << "the line count is ImageLength";
    // Builds no file; it only decodes 32-bit values in the document's byte order.
    fixtures::TiffBuilder order(c.big ? fixtures::ByteOrder::Big : fixtures::ByteOrder::Little);
    auto offsets = [&](uint16_t tag) {
      std::vector<uint32_t> v;
      const ParsedEntry *e = ifd.find(tag);
      if (e == nullptr) return v;
      // Three offsets take 12 bytes, too many for the entry's own field, so they are read from the
      // value's bytes.
      for (uint32_t k = 0; k < e->count; ++k) v.push_back(order.Get32(e->bytes, 4 * k));
      return v;
    };
    // Component 1 uses tables 0, components 2 and 3 tables 1.
    EXPECT_EQ(offsets(tiff::kTagJpegQTables),
              (std::vector<uint32_t>{start + st.q[0], start + st.q[1], start + st.q[1]}));
    // Even positions in h are DC tables, odd ones AC.
    EXPECT_EQ(offsets(tiff::kTagJpegDCTables),
              (std::vector<uint32_t>{start + st.h[0], start + st.h[2], start + st.h[2]}));
    EXPECT_EQ(offsets(tiff::kTagJpegACTables),
              (std::vector<uint32_t>{start + st.h[1], start + st.h[3], start + st.h[3]}));
  } else {
    EXPECT_EQ(file[lines] * 256 + file[lines + 1], 0x0101) << "no line count is patched without SOF0";
    EXPECT_EQ(ifd.find(tiff::kTagJpegQTables), nullptr);
    EXPECT_EQ(ifd.find(tiff::kTagJpegDCTables), nullptr);
    EXPECT_EQ(ifd.find(tiff::kTagJpegACTables), nullptr);
  }
}

// 6 and 50014 come with SOF0, 50015 with SOF2, and each frame kind runs in both byte orders.
INSTANTIATE_TEST_SUITE_P(Cases, OldStyleJpeg,
                         ::testing::Values(JpegCase{"baseline_6_intel", 6, 0xC0, false, false},
                                           JpegCase{"baseline_6_motorola_reserve", 6, 0xC0, true, true},
                                           JpegCase{"korvane_50014_intel_reserve", 50014, 0xC0, false, true},
                                           JpegCase{"progressive_50015_intel", 50015, 0xC2, false, false},
                                           JpegCase{"progressive_50015_motorola", 50015, 0xC2, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
