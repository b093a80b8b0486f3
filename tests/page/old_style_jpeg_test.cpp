// Old-style JPEG pages made from real JPEG streams: the stream libjpeg codes
// is laid out as such files lay it out (the tables and frame header apart,
// each restart interval a strip, the first behind its start of scan, the
// last with the end of image), and what page read delivers of the page must
// decode again, row for row, as the stream libjpeg made.
#include <cstddef>
#include <tuple>

#include "oracle/jpeg_codec.h"
#include "page/read.h"
#include "page_fixture.h"

namespace {

using fixtures::ByteOrder;

constexpr uint32_t kWidth = 40, kLength = 40, kRowsPerStrip = 16;
constexpr size_t kStrips = 3;  // 16, 16 and 8 rows

oracle::RgbImage TestImage() {
  oracle::RgbImage image{kWidth, kLength, {}};
  for (uint32_t y = 0; y < kLength; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      image.pixels.push_back(static_cast<uint8_t>(x * 6));
      image.pixels.push_back(static_cast<uint8_t>(y * 6));
      image.pixels.push_back(static_cast<uint8_t>(((x / 4 + y / 4) & 1) != 0 ? 220 : 30));
    }
  }
  return image;
}

uint32_t Be16(const std::vector<uint8_t> &bytes, size_t at) { return uint32_t{bytes[at]} << 8 | bytes[at + 1]; }

// A stream as an old-style JPEG file holds it: the interchange stream
// (start of image, tables, frame header; the stream's own DRI left out,
// since page read makes one) and one strip per restart interval, the RST
// markers between them left out as well.
struct OldStyleLayout {
  std::vector<uint8_t> interchange;
  std::vector<std::vector<uint8_t>> strips;
};

OldStyleLayout SplitAtRestarts(const std::vector<uint8_t> &stream) {
  OldStyleLayout layout;
  layout.interchange.assign(stream.begin(), stream.begin() + 2);
  size_t at = 2;
  while (at + 4 <= stream.size() && stream[at + 1] != 0xDA) {
    const size_t end = at + 2 + Be16(stream, at + 2);
    if (stream[at + 1] != 0xDD)
      layout.interchange.insert(layout.interchange.end(), stream.begin() + at, stream.begin() + end);
    at = end;
  }
  size_t start = at;
  for (size_t k = at + 2 + Be16(stream, at + 2); k + 1 < stream.size(); ++k) {
    if (stream[k] != 0xFF || stream[k + 1] < 0xD0 || stream[k + 1] > 0xD7) continue;
    layout.strips.emplace_back(stream.begin() + start, stream.begin() + k);
    start = k + 2;
  }
  layout.strips.emplace_back(stream.begin() + start, stream.end());
  return layout;
}

struct Subsampling {
  const char *name;
  uint32_t across, down;
  uint16_t interval;  // MCUs in 16 rows of 40 pixels
};

const Subsampling kSubsamplings[] = {
    {"Full", 1, 1, 10},          // 8 x 8 MCUs: 5 across, 2 down
    {"HalfAcross", 2, 1, 6},     // 16 x 8: 3 across, 2 down
    {"HalfBothWays", 2, 2, 3},   // 16 x 16: 3 across, 1 down
    {"QuarterAcross", 4, 2, 2},  // 32 x 16: 2 across, 1 down
};

class OldStyleJpegTest : public PageTest,
                         public ::testing::WithParamInterface<std::tuple<Subsampling, ByteOrder, uint32_t>> {};

TEST_P(OldStyleJpegTest, PageReadDeliversAStreamThatDecodesWhole) {
  const auto &[sampling, order, bufferSize] = GetParam();
  const oracle::RgbImage image = TestImage();
  const std::vector<uint8_t> coded =
      oracle::EncodeJpeg(image, static_cast<int>(sampling.across), static_cast<int>(sampling.down), sampling.interval);
  ASSERT_FALSE(coded.empty());
  const oracle::DecodedJpeg original = oracle::DecodeJpeg(coded);
  ASSERT_TRUE(original.finished) << original.error;
  const OldStyleLayout layout = SplitAtRestarts(coded);
  ASSERT_EQ(layout.strips.size(), kStrips) << "one restart interval per strip";

  fixtures::TiffBuilder b(order);
  const uint32_t interchange = b.AddBlob(layout.interchange);
  b.AddStripPage(
      layout.strips,
      {fixtures::Long(tiff::kTagImageWidth, {kWidth}), fixtures::Long(tiff::kTagImageLength, {kLength}),
       fixtures::Short(tiff::kTagBitsPerSample, {8, 8, 8}),
       fixtures::Short(tiff::kTagCompression, {tiff::kCompressionOldJpeg}),
       fixtures::Short(tiff::kTagPhotometric, {tiff::kPhotometricYCbCr}),
       fixtures::Short(tiff::kTagSamplesPerPixel, {3}), fixtures::Long(tiff::kTagRowsPerStrip, {kRowsPerStrip}),
       fixtures::Short(tiff::kTagPlanarConfig, {1}), fixtures::Short(tiff::kTagJpegProc, {1}),
       fixtures::Long(tiff::kTagJpegInterchangeFormat, {interchange}),
       fixtures::Long(tiff::kTagJpegInterchangeFormatLength, {static_cast<uint32_t>(layout.interchange.size())}),
       fixtures::Short(tiff::kTagYCbCrSubSampling, {sampling.across, sampling.down})});
  OpenDocument(b.Build());
  PagePtr page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(RestartInterval(page.get()), sampling.interval);

  std::vector<uint8_t> delivered, buffer(bufferSize);
  int32_t n = 0;
  for (int calls = 0; calls < 100000 && (n = ZemTiffPageRead(page.get(), buffer.data(), bufferSize)) >= 0; ++calls)
    delivered.insert(delivered.end(), buffer.begin(), buffer.begin() + n);
  ASSERT_EQ(n, -1);
  EXPECT_EQ(ZemTiffError(doc), kErrDataExhausted);

  const oracle::DecodedJpeg decoded = oracle::DecodeJpeg(delivered);
  EXPECT_TRUE(decoded.finished) << decoded.error;
  EXPECT_EQ(decoded.rows, kLength);
  EXPECT_TRUE(decoded.warnings.empty()) << decoded.warnings.front();
  EXPECT_TRUE(decoded.image.pixels == original.image.pixels) << "the rows decode as the stream libjpeg made";
}

INSTANTIATE_TEST_SUITE_P(Page, OldStyleJpegTest,
                         ::testing::Combine(::testing::ValuesIn(kSubsamplings), fixtures::BothOrders(),
                                            ::testing::Values(61u, 4096u)),
                         [](const auto &info) {
                           return fixtures::NameOf(std::tuple{std::get<0>(info.param), std::get<1>(info.param)}) +
                                  "_Buffer" + std::to_string(std::get<2>(info.param));
                         });

}  // namespace
