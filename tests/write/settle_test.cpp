// What the close settles on a new page: ImageLength from the bytes written,
// RowsPerStrip of a single strip, one BitsPerSample per sample, Photometric of
// three samples, and the defaults it drops or keeps.
#include <gtest/gtest.h>

#include <optional>

#include "ifd_parse.h"
#include "write_fixture.h"

namespace {

// One page the host builds and what its directory must hold after the close. An empty imageLength
// means the close has no rows to count, so the 10 the host sets is expected back.
struct SettleCase {
  const char *name;
  uint32_t width, bps, spp, compression;
  std::optional<uint32_t> photometric;  // set by the host, or the default left alone
  std::optional<uint32_t> t4;           // T4Options set by the host
  uint32_t bytes;                       // uncompressed bytes written as one strip
  bool keepDefaults;                    // document created in the legacy mode
  // expectations
  std::optional<uint32_t> imageLength;
  uint32_t photometricWritten;
  // The count of the BitsPerSample entry, not its value: 3 for an RGB page of 8 bits a sample.
  uint32_t bpsValues;
  // Whether the entry is present in the written directory at all, whatever its value.
  bool planarWritten, colorMapWritten, fillOrderWritten, t4Written;
};

// At 16 pixels a row, three 8-bit samples make 48 bytes, so 192 bytes are 4 rows; one sample makes
// 16 bytes, so 64 bytes are 4 rows too. With no photometric from the host, 0 is expected for one
// sample and 2 for three.
const SettleCase kSettleCases[] = {
    // 1-bit, 2544 pixels a row: 318 bytes; 318000 bytes are 1000 rows.
    {"bilevel_rows_from_bytes", 2544, 1, 1, 1, std::nullopt, std::nullopt, 318000, false, 1000, 0, 1, false, false,
     false, false},
    {"rgb_gets_three_samples_and_rgb", 16, 8, 3, 1, std::nullopt, std::nullopt, 16 * 3 * 4, false, 4, 2, 3, true, false,
     false, false},
    {"rgb_host_rgb_kept", 16, 8, 3, 1, 2u, std::nullopt, 16 * 3 * 4, false, 4, 2, 3, true, false, false, false},
    {"lab_kept", 16, 8, 3, 1, 8u, std::nullopt, 16 * 3 * 4, false, 4, 8, 3, true, false, false, false},
    {"grey_drops_planar", 16, 8, 1, 1, 1u, std::nullopt, 16 * 4, false, 4, 1, 1, false, false, false, false},
    {"palette_keeps_colormap", 16, 8, 1, 1, 3u, std::nullopt, 16 * 4, false, 4, 3, 1, false, true, false, false},
    {"fax_t4_zero_dropped", 64, 1, 1, 3, std::nullopt, 0u, 100, false, std::nullopt, 0, 1, false, false, false, false},
    {"fax_t4_set_written", 64, 1, 1, 3, std::nullopt, 1u, 100, false, std::nullopt, 0, 1, false, false, false, true},
    {"legacy_keeps_defaults", 64, 1, 1, 3, std::nullopt, 0u, 100, true, std::nullopt, 0, 1, false, false, true, true},
};

class SettleNewPage : public WriteTest, public ::testing::WithParamInterface<SettleCase> {};

// Sets the tags as a host would, writes one strip and closes the page, then checks the raw
// directory and lets libtiff read the same file.
TEST_P(SettleNewPage, WritesTheSettledTags) {
  const SettleCase &c = GetParam();
  // The mode has to be set before NewDocument, because the case is about a document created in it.
  if (c.keepDefaults) {
    ASSERT_EQ(ZemtTagSetLong(Prop(kPropOpenMode), kOpenModeLegacy), 0);
  }
  NewDocument(false, false);
  TiffPage *page = OpenPage(1, kPageModeInsert);
  ASSERT_NE(page, nullptr);
  SetLong(page, tiff::kTagImageWidth, c.width);
  SetLong(page, tiff::kTagBitsPerSample, c.bps);
  SetLong(page, tiff::kTagSamplesPerPixel, c.spp);
  SetLong(page, tiff::kTagCompression, c.compression);
  if (c.photometric) SetLong(page, tiff::kTagPhotometric, *c.photometric);
  if (c.t4) SetLong(page, tiff::kTagT4Options, *c.t4);
  // Rows of compressed data are the host's to say; the close cannot count them.
  if (c.compression != tiff::kCompressionNone) SetLong(page, tiff::kTagImageLength, 10);
  // An empty optional equals no value, so cases without a photometric skip this. An 8-bit palette
  // needs 256 entries for each of three colours, 768 SHORTs in all.
  if (c.photometric == tiff::kPhotometricPalette) {
    std::vector<uint16_t> map(3 * 256, 7);
    ASSERT_EQ(ZemtTagSetValues(Tag(page, tiff::kTagColorMap), 0, ZEMT_TYPE_SHORT, static_cast<uint32_t>(map.size()),
                               map.data()),
              0);
  }
  const std::vector<uint8_t> strip(c.bytes, 0x5A);
  ASSERT_EQ(ZemTiffPageWrite(page, strip.data(), c.bytes), static_cast<int32_t>(c.bytes));
  ASSERT_EQ(ZemTiffPageClose(page), 0);

  const std::vector<uint8_t> file = Bytes();
  const ParsedIfd ifd = ParseIfd(file, Offsets().at(1), false);
  // Gives the entry's value field, or nothing if the tag is missing, so a comparison fails instead
  // of dereferencing null. One or two SHORTs sit inline, and in this little-endian read the first
  // is the low half, hence the mask. Three SHORTs take 6 bytes and the field is then an offset,
  // which is why BitsPerSample is checked by its count below.
  auto field = [&](uint16_t tag) -> std::optional<uint32_t> {
    const ParsedEntry *e = ifd.find(tag);
    if (e == nullptr) return std::nullopt;
    return e->field & (e->type == tiff::kTypeShort && e->count <= 2 ? 0xFFFFu : 0xFFFFFFFFu);
  };
  // The fallback must stay equal to the ImageLength set above for compressed pages.
  const uint32_t rows = c.imageLength.value_or(10);
  EXPECT_EQ(field(tiff::kTagImageLength), rows);
  EXPECT_EQ(field(tiff::kTagRowsPerStrip), rows) << "a single strip holds every row";
  EXPECT_EQ(field(tiff::kTagPhotometric), c.photometricWritten);
  ASSERT_NE(ifd.find(tiff::kTagBitsPerSample), nullptr);
  EXPECT_EQ(ifd.find(tiff::kTagBitsPerSample)->count, c.bpsValues);
  EXPECT_EQ(ifd.find(tiff::kTagPlanarConfig) != nullptr, c.planarWritten);
  EXPECT_EQ(ifd.find(tiff::kTagColorMap) != nullptr, c.colorMapWritten);
  EXPECT_EQ(ifd.find(tiff::kTagFillOrder) != nullptr, c.fillOrderWritten);
  EXPECT_EQ(ifd.find(tiff::kTagT4Options) != nullptr, c.t4Written);
  EXPECT_EQ(ifd.find(kPagePropReserved700), nullptr) << "the page property never reaches the file";
  EXPECT_EQ(ifd.find(tiff::kTagJpegTables), nullptr) << "an empty JPEGTables is not written";
  EXPECT_EQ(ifd.find(tiff::kTagYCbCrSubSampling), nullptr);
  EXPECT_EQ(ifd.find(tiff::kTagReferenceBlackWhite), nullptr);

  // Any message fails the case, even if libtiff opens the file.
  oracle::LibtiffFile lt(SaveForLibtiff());
  ASSERT_TRUE(lt.ok()) << lt.messages();
  EXPECT_TRUE(lt.messages().empty()) << lt.messages();
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SettleNewPage, ::testing::ValuesIn(kSettleCases),
                         [](const ::testing::TestParamInfo<SettleCase> &info) { return info.param.name; });

}  // namespace
