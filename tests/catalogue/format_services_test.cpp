// The tag engine's format services reading the driver's table: what a host
// sees of each format, pixel type and compression, in ANSI and UTF-16 form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "catalogue/format_table.h"
#include "fixtures/format_rows.h"
#include "zemtiffn.h"

namespace {

using catalogue::FormatDescribe;
using catalogue::FormatTable;
using catalogue::kFormatEntries;

// Calls the engine's count and name services on the driver's FormatTable and compares the answers
// with fixtures::expected_formats. The small helpers bind the table and the callback, so a test
// passes just a level and a packed choice. The main test walks from a format to its pixel types
// and their compressions, and the tests after it cover indexes out of range, short buffers and
// damaged tables. Damage is done to a local copy, because FormatTable is shared by the other
// tests.
int32_t Count(uintptr_t level, uintptr_t choice, uint16_t *preferred = nullptr) {
  return ZemtFormatCount(level, choice, preferred, kFormatEntries, FormatTable);
}

// Turns a failure into the text "error N", so a test can expect a name or an error code with the
// same comparison. The length check holds only for names under 64 characters: a longer one would
// be cut while the result still gave its whole length.
std::string Name(uintptr_t what, uintptr_t choice, uint32_t *code = nullptr) {
  char buffer[64];
  int32_t n = ZemtFormatName(what, choice, buffer, sizeof buffer, code, kFormatEntries, FormatTable, &FormatDescribe);
  if (n < 0) return "error " + std::to_string(n);
  EXPECT_EQ(size_t(n), std::strlen(buffer));
  return buffer;
}

// The room is given in UTF-16 units, not bytes. The string is built from the returned length,
// which counts the whole name even when it was cut, so names must stay below 64 units.
std::u16string WideName(uintptr_t what, uintptr_t choice) {
  char16_t buffer[64];
  int32_t n = GetFormatNameProcExW(what, choice, buffer, 64, nullptr, kFormatEntries, FormatTable, &FormatDescribe, 1);
  if (n < 0) return u"error";
  return std::u16string(buffer, size_t(n));
}

// Widens char by char, which is right for ASCII only; a byte above 0x7F would not become the
// matching character.
std::u16string Widen(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class FormatServices : public ::testing::TestWithParam<size_t> {};

TEST_P(FormatServices, AHostWalksTheWholeEntry) {
  const size_t f = GetParam();
  const fixtures::FormatRow &row = fixtures::expected_formats()[f];
  uint32_t code = 0;
  EXPECT_EQ(Name(ZEMT_FORMAT_NAME, ZEMT_FORMAT_CHOICE(f, 0, 0), &code), row.name);
  EXPECT_EQ(code, row.id);
  EXPECT_EQ(Name(ZEMT_FORMAT_PATTERN, ZEMT_FORMAT_CHOICE(f, 0, 0)), row.pattern);
  EXPECT_EQ(WideName(ZEMT_FORMAT_NAME, ZEMT_FORMAT_CHOICE(f, 0, 0)), Widen(row.name));

  // Starts at a value other than the expected 0, so the check shows that the call really stored
  // it.
  uint16_t preferred = 0xFFFF;
  // A wrong count ends the test here, before the loop uses the expected rows as indexes into the
  // entry.
  ASSERT_EQ(Count(ZEMT_FORMAT_COUNT_IMAGE_TYPES, ZEMT_FORMAT_CHOICE(f, 0, 0), &preferred),
            int32_t(row.pixelTypes.size()));
  EXPECT_EQ(preferred, 0);
  for (size_t p = 0; p < row.pixelTypes.size(); ++p) {
    const fixtures::PixelTypeRow &type = row.pixelTypes[p];
    SCOPED_TRACE(type.name);
    EXPECT_EQ(Name(ZEMT_FORMAT_IMAGE_TYPE_NAME, ZEMT_FORMAT_CHOICE(f, p, 0), &code), type.name);
    EXPECT_EQ(code, type.code);
    EXPECT_EQ(WideName(ZEMT_FORMAT_IMAGE_TYPE_NAME, ZEMT_FORMAT_CHOICE(f, p, 0)), Widen(type.name));
    ASSERT_EQ(Count(ZEMT_FORMAT_COUNT_COMPRESSIONS, ZEMT_FORMAT_CHOICE(f, p, 0)), int32_t(type.compressions.size()));
    for (size_t c = 0; c < type.compressions.size(); ++c) {
      EXPECT_EQ(Name(ZEMT_FORMAT_COMPRESSION_NAME, ZEMT_FORMAT_CHOICE(f, p, c), &code), type.compressions[c].name);
      EXPECT_EQ(code, type.compressions[c].code);

      // The engine turns the three indexes into codes and hands them to the callback; the direct
      // call gets the same codes from the expected row. Both descriptors start zeroed, so they can
      // be compared byte by byte, and the engine's result is the number of pairs, not a length.
      ZemtFormatDescriptor viaEngine{};
      int32_t count = ZemtFormatName(ZEMT_FORMAT_DESCRIPTOR, ZEMT_FORMAT_CHOICE(f, p, c), &viaEngine, sizeof viaEngine,
                                     nullptr, kFormatEntries, FormatTable, &FormatDescribe);
      ZemtFormatSelection direct{};
      direct.imageTypeCode = type.code;
      direct.compressionCode = type.compressions[c].code;
      ZemtFormatDescriptor expected{};
      FormatDescribe(&direct, 0, &expected);
      EXPECT_EQ(count, int32_t(expected.count));
      EXPECT_EQ(std::memcmp(&viaEngine, &expected, sizeof expected), 0);
    }
    // One index past the last compression: counting ignores it, while asking for the name at that
    // index is a range error.
    EXPECT_EQ(Count(ZEMT_FORMAT_COUNT_COMPRESSIONS, ZEMT_FORMAT_CHOICE(f, p, type.compressions.size())),
              int32_t(type.compressions.size()))
        << "the compression index does not take part in counting compressions";
    EXPECT_EQ(Name(ZEMT_FORMAT_COMPRESSION_NAME, ZEMT_FORMAT_CHOICE(f, p, type.compressions.size())),
              "error " + std::to_string(ZEMT_E_RANGE));
  }
  EXPECT_EQ(Name(ZEMT_FORMAT_IMAGE_TYPE_NAME, ZEMT_FORMAT_CHOICE(f, row.pixelTypes.size(), 0)),
            "error " + std::to_string(ZEMT_E_RANGE));
}

INSTANTIATE_TEST_SUITE_P(Entries, FormatServices, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param == 0 ? "Tiff" : "LegacyTiff"; });

TEST(FormatServicesCounts, FormatsAndOutOfRangeChoices) {
  uint16_t preferred = 7;
  EXPECT_EQ(Count(ZEMT_FORMAT_COUNT_FORMATS, 0, &preferred), 2);
  EXPECT_EQ(preferred, 0);
  EXPECT_EQ(Count(ZEMT_FORMAT_COUNT_IMAGE_TYPES, ZEMT_FORMAT_CHOICE(2, 0, 0)), ZEMT_E_RANGE);
  EXPECT_EQ(Count(3, 0), ZEMT_E_ARG);
  // A choice with bit 24 set is a bad argument, not a range error, even though counting formats
  // needs no index.
  EXPECT_EQ(Count(ZEMT_FORMAT_COUNT_FORMATS, uintptr_t(1) << 24), ZEMT_E_ARG);
  // A missing table and a table of no entries are told apart by their codes.
  EXPECT_EQ(ZemtFormatCount(0, 0, nullptr, kFormatEntries, nullptr), ZEMT_E_NULL);
  EXPECT_EQ(ZemtFormatCount(0, 0, nullptr, 0, FormatTable), ZEMT_E_ARG);
}

TEST(FormatServicesNames, ANameIsCutToTheBufferAndTheResultIsItsWholeLength) {
  // Six bytes hold five characters and the terminator, so the 12 characters of "TIFF (*.TIF)" are
  // cut to "TIFF " and the result is still 12.
  char small[6];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(ZemtFormatName(ZEMT_FORMAT_NAME, 0, small, sizeof small, nullptr, kFormatEntries, FormatTable, nullptr),
            12);
  EXPECT_STREQ(small, "TIFF ");
  // With no buffer and no room the call just measures: "Legacy TIFF (*.TIF)" has 19 characters.
  EXPECT_EQ(ZemtFormatName(ZEMT_FORMAT_NAME, 1, nullptr, 0, nullptr, kFormatEntries, FormatTable, nullptr), 19);

  // Five units leave four for text, so a name of 12 characters becomes "24 b".
  char16_t wide[5];
  EXPECT_EQ(GetFormatNameProcExW(ZEMT_FORMAT_IMAGE_TYPE_NAME, ZEMT_FORMAT_CHOICE(0, 7, 0), wide, 5, nullptr,
                                 kFormatEntries, FormatTable, nullptr, 1),
            12);
  EXPECT_EQ(std::u16string(wide), u"24 b");
  // The last argument is 1 in the calls that succeed; 2 is refused.
  EXPECT_EQ(GetFormatNameProcExW(ZEMT_FORMAT_NAME, 0, wide, 5, nullptr, kFormatEntries, FormatTable, nullptr, 2),
            ZEMT_E_ARG);
  EXPECT_EQ(ZemtFormatName(5, 0, small, sizeof small, nullptr, kFormatEntries, FormatTable, nullptr), ZEMT_E_ARG);
}

// Unlike a name, a descriptor is never cut: a buffer one byte short is refused.
TEST(FormatServicesDescriptor, NeedsTheCallbackAndRoomForTheWholeDescriptor) {
  ZemtFormatDescriptor d{};
  EXPECT_EQ(ZemtFormatName(ZEMT_FORMAT_DESCRIPTOR, 0, &d, sizeof d, nullptr, kFormatEntries, FormatTable, nullptr),
            ZEMT_E_NULL);
  EXPECT_EQ(
      ZemtFormatName(ZEMT_FORMAT_DESCRIPTOR, 0, &d, sizeof d - 1, nullptr, kFormatEntries, FormatTable, FormatDescribe),
      ZEMT_E_ARG);
  uint32_t code = 0;
  // Index 4 is the fifth compression of the first pixel type. The code returned is the chosen
  // 50011, while the descriptor's first pair carries 34661, the value meant for the tag; the
  // result 9 is the pair count.
  EXPECT_EQ(ZemtFormatName(ZEMT_FORMAT_DESCRIPTOR, ZEMT_FORMAT_CHOICE(0, 0, 4), &d, sizeof d, &code, kFormatEntries,
                           FormatTable, FormatDescribe),
            9);
  EXPECT_EQ(code, 50011u);
  EXPECT_EQ(d.pairs[0].value, 34661u);
}

// Tables that lie about their contents are refused, not read past.
TEST(FormatServicesBadTables, CountsPastTheRoomAndUnterminatedNamesFail) {
  // Each case starts from a fresh copy of the first entry, so the error comes from the one change
  // made to it.
  ZemtFormatEntry bad[1];
  std::memcpy(&bad[0], &FormatTable[0], sizeof bad[0]);
  // One more than the array can hold; a reader that believed the count would run past the end of
  // imageTypes.
  bad[0].imageTypeCount = ZEMT_FORMAT_MAX_IMAGE_TYPES + 1;
  EXPECT_EQ(ZemtFormatCount(ZEMT_FORMAT_COUNT_IMAGE_TYPES, 0, nullptr, 1, bad), ZEMT_E_ARG);

  std::memcpy(&bad[0], &FormatTable[0], sizeof bad[0]);
  bad[0].imageTypes[0].compressionCount = ZEMT_FORMAT_MAX_COMPRESSIONS + 1;
  EXPECT_EQ(ZemtFormatCount(ZEMT_FORMAT_COUNT_COMPRESSIONS, 0, nullptr, 1, bad), ZEMT_E_ARG);

  std::memcpy(&bad[0], &FormatTable[0], sizeof bad[0]);
  // The four letters fill the whole block, so the search for a terminator must stop at
  // nameBlockLength.
  const char unterminated[4] = {'T', 'I', 'F', 'F'};
  bad[0].nameBlock = unterminated;
  bad[0].nameBlockLength = sizeof unterminated;
  char buffer[16];
  EXPECT_EQ(ZemtFormatName(ZEMT_FORMAT_NAME, 0, buffer, sizeof buffer, nullptr, 1, bad, nullptr), ZEMT_E_ARG);
  bad[0].nameBlockLength = 0;
  EXPECT_EQ(ZemtFormatName(ZEMT_FORMAT_PATTERN, 0, buffer, sizeof buffer, nullptr, 1, bad, nullptr), ZEMT_E_ARG);

  std::memcpy(&bad[0], &FormatTable[0], sizeof bad[0]);
  // Only the second pixel type loses its name, and the choice below selects exactly that record.
  bad[0].imageTypes[1].name = nullptr;
  EXPECT_EQ(ZemtFormatName(ZEMT_FORMAT_IMAGE_TYPE_NAME, ZEMT_FORMAT_CHOICE(0, 1, 0), buffer, sizeof buffer, nullptr, 1,
                           bad, nullptr),
            ZEMT_E_ARG);
}

}  // namespace
