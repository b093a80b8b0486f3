// The tags FormatDescribe gives for a choice of pixel type and compression.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "catalogue/format_table.h"
#include "fixtures/param_names.h"

namespace {

// Runs FormatDescribe on one choice of pixel type and compression per row of kCases and compares
// the descriptor it fills with that row. The ids in kIds must come in this order for every choice;
// what varies by row is the count and some of the values.
constexpr std::array<uint32_t, 9> kIds = {259, 0x697, 0x698, 0x695, 277, 258, 262, 0x720, 0x722};

struct DescribeCase {
  const char *name;
  uint32_t pixelType;
  uint32_t compression;
  // In the rows below this is 9 for the four JBIG choices and 7 for the rest.
  uint32_t count;
  // Compression, SamplesPerPixel, BitsPerSample, PhotometricInterpretation,
  // and the two JBIG pairs (checked only when count is 9).
  uint32_t compressionValue, samples, bits, photometric, planes, separate;
};

// The compression written is not always the one chosen: 50009, 50010, 50011 and 34661 all give
// 34661 and differ only in the last two values, and 50018 gives 7 with photometric 2 where 7
// itself gives 6. Compression can also override the pixel type: 0x7200000 has photometric 3 with
// PackBits but 0 with Group 4.
const DescribeCase kCases[] = {
    {"ColorJpegRgb", 0x7300000, 50018, 7, 7, 3, 8, 2, 0, 0},
    {"ColorJpeg", 0x7300000, 7, 7, 7, 3, 8, 6, 0, 0},
    {"ColorKorvane", 0x7300000, 50014, 7, 50014, 3, 8, 120, 0, 0},
    {"ColorSequential", 0x7300000, 6, 7, 6, 3, 8, 120, 0, 0},
    {"ColorProgressive", 0x7300000, 50015, 7, 50015, 3, 8, 120, 0, 0},
    {"ColorLzw", 0x7300000, 5, 7, 5, 3, 8, 2, 0, 0},
    {"BinaryEnhancedJbig", 0x800000, 50011, 9, 34661, 1, 1, 1, 3, 1},
    {"BinaryJbig", 0x800000, 34661, 9, 34661, 1, 1, 1, 3, 0},
    {"BinaryJbig2Bit", 0x800000, 50009, 9, 34661, 1, 1, 1, 2, 0},
    {"BinaryJbig2BitSeparate", 0x800000, 50010, 9, 34661, 1, 1, 1, 2, 1},
    {"BinaryGroup4", 0x800000, 4, 7, 4, 1, 1, 0, 0, 0},
    {"BinaryGroup3", 0x800000, 3, 7, 3, 1, 1, 0, 0, 0},
    {"BinaryModifiedG3", 0x800000, 2, 7, 2, 1, 1, 0, 0, 0},
    {"BinaryNone", 0x800000, 1, 7, 1, 1, 1, 50000, 0, 0},
    {"Gray8Lzw", 0x7000000, 5, 7, 5, 1, 8, 50000, 0, 0},
    {"Gray8Jpeg", 0x7000000, 7, 7, 7, 1, 8, 1, 0, 0},
    {"Gray8Korvane", 0x7000000, 50014, 7, 50014, 1, 8, 1, 0, 0},
    {"Gray2Jbig", 0x1000000, 34661, 9, 34661, 1, 2, 1, 3, 0},
    {"Gray3EnhancedJbig", 0x2000000, 50011, 9, 34661, 1, 3, 1, 3, 1},
    {"Gray4Zip", 0x3000000, 50013, 7, 50013, 1, 4, 50000, 0, 0},
    {"Gray5Packbits", 0x4000000, 32773, 7, 32773, 1, 5, 50000, 0, 0},
    {"Palette4None", 0x3200000, 1, 7, 1, 1, 4, 3, 0, 0},
    {"Palette8Packbits", 0x7200000, 32773, 7, 32773, 1, 8, 3, 0, 0},
    {"Palette8Group4OverridesPalette", 0x7200000, 4, 7, 4, 1, 8, 0, 0, 0},
    {"UnknownPixelTypeChangesNothing", 0x9900000, 5, 7, 5, 1, 1, 50000, 0, 0},
};

class FormatDescribeTest : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(FormatDescribeTest, GivesTheTagsOfThatKindOfPage) {
  const DescribeCase &c = GetParam();
  ZemtFormatSelection selection{};
  selection.imageTypeCode = c.pixelType;
  selection.compressionCode = c.compression;
  ZemtFormatDescriptor d;
  // A nonzero fill exposes a field that FormatDescribe leaves unwritten, which a zeroed descriptor
  // could hide.
  std::memset(&d, 0xA5, sizeof d);
  EXPECT_EQ(catalogue::FormatDescribe(&selection, 0x1234, &d), 0);
  ASSERT_EQ(d.count, c.count);
  // All nine ids are compared even when the count is 7, so the last two pairs must get their ids
  // in that case too.
  for (size_t i = 0; i < kIds.size(); ++i) EXPECT_EQ(d.pairs[i].id, kIds[i]) << "pair " << i + 1;
  EXPECT_EQ(d.pairs[0].value, c.compressionValue);
  // Pairs 2 to 4 are 1 for every choice, so the rows have no column for them.
  EXPECT_EQ(d.pairs[1].value, 1u);
  EXPECT_EQ(d.pairs[2].value, 1u);
  EXPECT_EQ(d.pairs[3].value, 1u);
  EXPECT_EQ(d.pairs[4].value, c.samples);
  EXPECT_EQ(d.pairs[5].value, c.bits);
  EXPECT_EQ(d.pairs[6].value, c.photometric);
  if (c.count == 9) {
    EXPECT_EQ(d.pairs[7].value, c.planes);
    EXPECT_EQ(d.pairs[8].value, c.separate);
  }
}

INSTANTIATE_TEST_SUITE_P(Choices, FormatDescribeTest, ::testing::ValuesIn(kCases), fixtures::ParamName());

}  // namespace
