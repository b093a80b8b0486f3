// The two settings of the profile, their defaults, their parsing and the
// read-once cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fixtures/param_names.h"
#include "frame/settings.h"
#include "frame/tiff_doc.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a profile of its own: both environment variables point into a fresh folder, and
// the cached settings are dropped before and after the test, since the cache outlives a single
// test in the process.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Test programs, and builds of them, run side by side: the folder is
    // this test's and this process's alone.
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) /
           ("zem_settings_" + fixtures::TestName(std::string(info->test_suite_name()) + "_" + info->name()) + "_" +
            std::to_string(getpid()));
    // A run that died before TearDown may have left a folder under the same process number; its
    // INI file would pass for this test's.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    ini_ = dir_ / "ZEMSUITE.INI";
    // An empty configuration directory keeps a user's own file out of the way.
    setenv("ZEMSUITE_INI", ini_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    reset_settings_for_tests();
  }
  void TearDown() override {
    reset_settings_for_tests();
    unsetenv("ZEMSUITE_INI");
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir_);
  }
  // The temporary stream truncates the old text and closes at the end of the statement, so the new
  // text is in the file before the next call reads a setting.
  void write_ini(const std::string &text) { std::ofstream(ini_) << text; }

  fs::path dir_;
  fs::path ini_;
};

struct SettingsCase {
  const char *name;
  std::optional<std::string> file;  // no file at all when empty
  int32_t ifdBeforeData;
  int32_t recompress;
};

// Without a usable line the values are 1 and 0. IFDBeforeData comes out as 0 or 1, so 7 gives 1,
// while Recompress keeps its number: "12abc" gives 12, and "0x5" stops at the x and gives 0. Of
// two lines with the same key the first counts, as the indented case shows.
const SettingsCase kSettingsCases[] = {
    {"no file", std::nullopt, 1, 0},
    {"empty section", "[ZEMIFTIF]\n", 1, 0},
    {"zero turns it off", "[ZEMIFTIF]\nIFDBeforeData=0\n", 0, 0},
    {"letters count as 0", "[ZEMIFTIF]\nIFDBeforeData=abc\n", 0, 0},
    {"seven is on", "[ZEMIFTIF]\nIFDBeforeData=7\n", 1, 0},
    {"leading number", "[ZEMIFTIF]\nIFDBeforeData=0x5\nRecompress=12abc\n", 0, 12},
    {"recompress on", "[ZEMIFTIF]\nRecompress=1\n", 1, 1},
    {"recompress letters", "[ZEMIFTIF]\nRecompress=yes\n", 1, 0},
    {"names ignore case", "[zemiftif]\nifdbeforedata=0\nRECOMPRESS=3\n", 0, 3},
    {"other section only", "[OTHER]\nIFDBeforeData=0\nRecompress=1\n", 1, 0},
    {"first of two sections", "[OTHER]\nRecompress=5\n[ZEMIFTIF]\nRecompress=2\n", 1, 2},
    {"indented keys are keys", "[ZEMIFTIF]\nIFDBeforeData=1\n   Recompress=1\n\tIFDBeforeData=0\n", 1, 1},
    {"quotes are not part of the value", "[ZEMIFTIF]\nIFDBeforeData=\"0\"\nRecompress='4'\n", 0, 4},
};

// Settings already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Profile : public Settings, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(Profile, ValuesFromTheProfile) {
  const SettingsCase &c = GetParam();
  fs::remove(ini_);
  if (c.file) write_ini(*c.file);
  if (!c.file && fs::exists("/etc/ZEMSUITE.INI")) {
    ADD_FAILURE() << "/etc/ZEMSUITE.INI exists; the no-file case cannot be checked here";
    return;
  }
  reset_settings_for_tests();
  EXPECT_EQ(setting_ifd_before_data(), c.ifdBeforeData);
  // Reading the first setting must leave the second unread; the flag turns true only through the
  // call below, so the order of these four checks matters.
  EXPECT_FALSE(setting_recompress_read());
  EXPECT_EQ(setting_recompress(), c.recompress);
  EXPECT_TRUE(setting_recompress_read());

  TiffDoc *doc = nullptr;
  ASSERT_EQ(ZemTiffNew(&doc), 0);
  EXPECT_EQ(doc->ifdBeforeData, c.ifdBeforeData);
  ZemTiffFree(doc);
}

INSTANTIATE_TEST_SUITE_P(Settings, Profile, ::testing::ValuesIn(kSettingsCases), fixtures::ParamName());

TEST_F(Settings, ReadOncePerProcess) {
  write_ini("[ZEMIFTIF]\nIFDBeforeData=0\nRecompress=0\n");
  EXPECT_EQ(setting_ifd_before_data(), 0);
  EXPECT_EQ(setting_recompress(), 0);

  // Both values are the opposite of the cached ones, so a second reading of the file would show in
  // either.
  write_ini("[ZEMIFTIF]\nIFDBeforeData=1\nRecompress=1\n");
  EXPECT_EQ(setting_ifd_before_data(), 0);
  EXPECT_EQ(setting_recompress(), 0);
  TiffDoc *doc = nullptr;
  ASSERT_EQ(ZemTiffNew(&doc), 0);
  EXPECT_EQ(doc->ifdBeforeData, 0);
  ZemTiffFree(doc);

  // Only the reset for tests makes the new text count.
  reset_settings_for_tests();
  EXPECT_EQ(setting_ifd_before_data(), 1);
  EXPECT_EQ(setting_recompress(), 1);
}

// SetUp names an INI file but does not create it. The value 0 differs from the default 1, so
// falling back to defaults would fail here.
TEST_F(Settings, ConfigDirectoryServesWhenTheNamedFileIsMissing) {
  std::ofstream(dir_ / "config" / "ZEMSUITE.INI") << "[ZEMIFTIF]\nIFDBeforeData=0\n";
  EXPECT_EQ(setting_ifd_before_data(), 0);
}

}  // namespace
