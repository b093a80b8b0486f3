// The engine version check, against real library files of the test build
// that each carry one version block, and the catalogue entry points around it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "catalogue/engine_version.h"
#include "catalogue/engines/version_cases.h"
#include "fixtures/catalogue_env.h"
#include "zemiftif.h"
#include "zemtiffn.h"

namespace {

using fixtures::ShownBoxes;
using fixtures::StandInEngine;
using fixtures::VersionCase;

class VersionCheck : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionCheck, CatalogueCallsGoOnOrAreRefusedWithAWarning) {
  const VersionCase &c = GetParam();
  StandInEngine engine(c.engine);
  ASSERT_TRUE(engine.loaded());
  ShownBoxes shown;

  // Starts nonzero because the word must be set to 0 whether the check passes or not.
  uint16_t word = 0xBEEF;
  int32_t formats = ZemTiffGetFormatCount(ZEMT_FORMAT_COUNT_FORMATS, 0, &word);
  // The minor number counts only when the major is 51: 51.179 fails and 52.0 passes. A reading of
  // 0 and -1 means no version was found and passes, while 0 and 0 comes from an empty version and
  // fails.
  catalogue::EngineVersion read = catalogue::engine_version();
  EXPECT_EQ(read.major, c.major);
  EXPECT_EQ(read.minor, c.minor);
  char name[32] = {};
  int32_t named = ZemTiffGetFormatName(ZEMT_FORMAT_NAME, 1, reinterpret_cast<uintptr_t>(name), sizeof name, 0);
  char16_t wide[32] = {};
  int32_t wideNamed = ZemTiffGetFormatNameW(ZEMT_FORMAT_NAME, 0, reinterpret_cast<uintptr_t>(wide), 32, 0);

  EXPECT_EQ(word, 0);
  if (c.passes) {
    EXPECT_EQ(formats, 2);
    EXPECT_EQ(named, 19);
    EXPECT_STREQ(name, "Legacy TIFF (*.TIF)");
    EXPECT_EQ(wideNamed, 12);
    EXPECT_EQ(std::u16string(wide), u"TIFF (*.TIF)");
    EXPECT_TRUE(shown.boxes.empty());
    return;
  }
  EXPECT_EQ(formats, 0);
  EXPECT_EQ(named, kErrEngineTooOld);
  EXPECT_EQ(wideNamed, kErrEngineTooOld);
  // A refused call must leave the caller's buffer as it was.
  EXPECT_EQ(name[0], '\0');
  // One box for each of the three calls: the version is remembered, but the warning is repeated
  // every time.
  ASSERT_EQ(shown.boxes.size(), 3u);
  const std::string expected = fixtures::version_warning(c);
  for (const platform::ShownBox &box : shown.boxes) {
    EXPECT_EQ(box.caption, "Can't load file driver");
    EXPECT_EQ(box.message, expected);
    EXPECT_EQ(box.style, 0x30u);
  }
}

// Drops the nine characters of "zemtiffn_", so "zemtiffn_52_0" gives a test named "52_0".
INSTANTIATE_TEST_SUITE_P(Engines, VersionCheck, ::testing::ValuesIn(fixtures::kVersions),
                         [](const auto &info) { return std::string(info.param.engine).substr(9); });

TEST(VersionCheckOnce, TheVersionIsReadOnlyForTheFirstCall) {
  StandInEngine engine("zemtiffn_50_10");
  ShownBoxes shown;
  EXPECT_EQ(ZemTiffGetFormatName(0, 0, 0, 0, 0), kErrEngineTooOld);
  // Gone from the process: a second reading would find no engine and pass.
  platform::hide_module_for_tests("zemtiffn_50_10");
  EXPECT_EQ(ZemTiffGetFormatName(0, 0, 0, 0, 0), kErrEngineTooOld);
  // The count entry has no error code for a refusal; it reports 0 formats.
  EXPECT_EQ(ZemTiffGetFormatCount(0, 0, nullptr), 0);
  platform::hide_module_for_tests("");
  ASSERT_EQ(shown.boxes.size(), 3u);
  EXPECT_NE(shown.boxes[2].message.find("The loaded version of ZEMTIFF is version 50.10.\n"), std::string::npos);
}

TEST(VersionCheckOnce, TheWarningGoesToStandardError) {
  StandInEngine engine("zemtiffn_50_10");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ZemTiffGetFormatName(0, 0, 0, 0, 0), kErrEngineTooOld);
  std::string err = ::testing::internal::GetCapturedStderr();
  // Searching backwards from position 0 can match only at the start, so this tests that the output
  // begins with the caption and the first line of the message.
  EXPECT_EQ(err.rfind("Can't load file driver\nCouldn't load file driver for TIFF (*.TIF) files.\n", 0), 0u) << err;
}

TEST(VersionCheckNoEngine, CallsGoOnWithoutABoxAndTheWideFormIsNotOffered) {
  // Both the version and the looked-up wide function outlive a test, so both are dropped before
  // the engine is hidden.
  catalogue::reset_engine_version_for_tests("");
  catalogue::forget_format_name_ex_for_tests();
  ShownBoxes shown;
  platform::hide_module_for_tests("ZEMTIFFN.DLL");
  EXPECT_EQ(ZemTiffGetFormatCount(0, 0, nullptr), 2);
  EXPECT_EQ(catalogue::engine_version().major, 0);
  EXPECT_EQ(catalogue::engine_version().minor, -1);
  // The wide form depends on a function looked up in the engine, so without one it is not
  // supported, while the count above still works.
  EXPECT_EQ(ZemTiffGetFormatNameW(0, 0, 0, 0, 0), kErrNotSupported);
  platform::hide_module_for_tests("");
  // A failed look-up is made again at the next call.
  char16_t wide[8];
  EXPECT_EQ(ZemTiffGetFormatNameW(ZEMT_FORMAT_PATTERN, 0, reinterpret_cast<uintptr_t>(wide), 8, 0), 5);
  EXPECT_EQ(std::u16string(wide), u"*.tif");
  EXPECT_TRUE(shown.boxes.empty());
  catalogue::reset_engine_version_for_tests("");
}

TEST(VersionCheckRealEngine, TheEngineOfThisBuildCarriesItsOwnVersion) {
  catalogue::reset_engine_version_for_tests("");
  EXPECT_EQ(ZemTiffGetFormatCount(0, 0, nullptr), 2);
  // This is exactly the oldest version the warning text accepts, so the real engine passes at the
  // limit.
  EXPECT_EQ(catalogue::engine_version().major, 51);
  EXPECT_EQ(catalogue::engine_version().minor, 180);
  catalogue::reset_engine_version_for_tests("");
}

TEST(CatalogueEntries, GetNameWritesTheKeyAndItsTerminator) {
  char buffer[32];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(ZemTiffGetName(buffer), 0);
  // The explicit length 13 keeps the zero in the comparison: 12 characters and the terminator. The
  // byte after it must still be the fill.
  EXPECT_EQ(std::string(buffer, 13), std::string("TIFF (*.TIF)\0", 13));
  EXPECT_EQ(buffer[13], 'x');
  EXPECT_EQ(ZemTiffGetName(nullptr), kErrInvalidHandle);
}

TEST(CatalogueEntries, FormatCountSetsTheWordAndSkipsANullOne) {
  catalogue::reset_engine_version_for_tests("");
  uint16_t word = 0x5555;
  // A bare 1 selects the second format, the legacy one, which has 6 pixel types.
  EXPECT_EQ(ZemTiffGetFormatCount(ZEMT_FORMAT_COUNT_IMAGE_TYPES, 1, &word), 6);
  EXPECT_EQ(word, 0);
  EXPECT_EQ(ZemTiffGetFormatCount(ZEMT_FORMAT_COUNT_COMPRESSIONS, ZEMT_FORMAT_CHOICE(0, 7, 0), nullptr), 9);
}

}  // namespace
