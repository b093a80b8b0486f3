// The format table record by record, as the tag engine reads it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "catalogue/format_table.h"
#include "fixtures/format_rows.h"

namespace {

using catalogue::FormatTable;
using fixtures::expected_formats;

// Reads the records of FormatTable directly, without the engine's services, and compares them with
// fixtures::expected_formats. For each of the two entries it checks the header and name block,
// then the records in use, then that the unused room is zero. A last test pins the record sizes,
// because the engine reads the table by its memory layout.
class FormatEntryTest : public ::testing::TestWithParam<size_t> {};

TEST_P(FormatEntryTest, HeaderAndNameBlockAreAsTheEngineExpects) {
  const ZemtFormatEntry &e = FormatTable[GetParam()];
  const fixtures::FormatRow &row = expected_formats()[GetParam()];
  EXPECT_EQ(e.header1, 1);
  EXPECT_EQ(e.header2, 0xFFFF);
  EXPECT_EQ(e.header3, 1u);
  EXPECT_EQ(e.formatId, row.id);
  EXPECT_EQ(e.flags, row.flags);
  // The block is the name, a zero, the pattern, a zero and one more zero that ends the list. For
  // "TIFF (*.TIF)" and "*.tif" that makes 12 + 1 + 5 + 1 + 1 = 20 bytes. The inner zeros are why
  // it is compared with memcmp and not as a C string.
  std::string block = row.name + '\0' + row.pattern + '\0' + '\0';
  ASSERT_EQ(e.nameBlockLength, block.size());
  EXPECT_EQ(std::memcmp(e.nameBlock, block.data(), block.size()), 0);
}

TEST_P(FormatEntryTest, PixelTypesAndCompressionsInTheirStoredOrder) {
  const ZemtFormatEntry &e = FormatTable[GetParam()];
  const fixtures::FormatRow &row = expected_formats()[GetParam()];
  ASSERT_EQ(e.imageTypeCount, row.pixelTypes.size());
  for (size_t i = 0; i < row.pixelTypes.size(); ++i) {
    const ZemtImageTypeEntry &t = e.imageTypes[i];
    const fixtures::PixelTypeRow &want = row.pixelTypes[i];
    SCOPED_TRACE(want.name);
    // Only the first pixel type of an entry has this field set to 1.
    EXPECT_EQ(t.first, i == 0 ? 1u : 0u);
    EXPECT_STREQ(t.name, want.name.c_str());
    EXPECT_EQ(t.code, want.code);
    ASSERT_EQ(t.compressionCount, want.compressions.size());
    for (size_t c = 0; c < want.compressions.size(); ++c) {
      EXPECT_STREQ(t.compressions[c].name, want.compressions[c].name.c_str());
      EXPECT_EQ(t.compressions[c].code, want.compressions[c].code);
    }
    // Slots after the last compression must have a null name and code 0, so nothing stale follows
    // the counted ones.
    for (size_t c = want.compressions.size(); c < ZEMT_FORMAT_MAX_COMPRESSIONS; ++c) {
      EXPECT_EQ(t.compressions[c].name, nullptr);
      EXPECT_EQ(t.compressions[c].code, 0u);
    }
  }
}

// Compares whole records with a zeroed static one, so a pixel type added without raising
// imageTypeCount fails here.
TEST_P(FormatEntryTest, RecordsPastThoseInUseAreAllZero) {
  const ZemtFormatEntry &e = FormatTable[GetParam()];
  static const ZemtImageTypeEntry zero{};
  for (uint32_t i = e.imageTypeCount; i < ZEMT_FORMAT_MAX_IMAGE_TYPES; ++i) {
    EXPECT_EQ(std::memcmp(&e.imageTypes[i], &zero, sizeof zero), 0) << "record " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, FormatEntryTest, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param == 0 ? "Tiff" : "LegacyTiff"; });

// The entry records hold pointers, so their sizes differ between 32-bit and 64-bit builds; the
// descriptor has the same 76 bytes in both. Adding a field or changing a maximum changes these
// numbers.
TEST(FormatTableLayout, RecordsHaveTheSizesOfThisBuild) {
  if (sizeof(void *) == 4) {
    EXPECT_EQ(sizeof(ZemtFormatEntry), 2332u);
    EXPECT_EQ(sizeof(ZemtImageTypeEntry), 144u);
  } else {
    EXPECT_EQ(sizeof(ZemtFormatEntry), 4512u);
    EXPECT_EQ(sizeof(ZemtImageTypeEntry), 280u);
  }
  EXPECT_EQ(sizeof(ZemtFormatDescriptor), 76u);
  EXPECT_EQ(reinterpret_cast<const char *>(&FormatTable[1]) - reinterpret_cast<const char *>(&FormatTable[0]),
            static_cast<std::ptrdiff_t>(sizeof(ZemtFormatEntry)));
}

}  // namespace
