// The settings service on Windows: Windows' profile reader over a file the
// test writes and names through $ZEMSUITE_INI, integers by the driver's own
// rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/settings.h"
#include "scratch.h"

namespace {

struct IntCase {
  const char *text;
  int32_t expected;
};

// GetPrivateProfileIntA would read "0x10" as 16.
const IntCase kInts[] = {
    {"42", 42},
    {"-7", -7},
    {"+7", 7},
    {"12abc", 12},
    {"abc", 0},
    {"", 0},
    {"0x10", 0},
    {"007", 7},
    {"4294967297", 1},
    {"2147483648", INT32_MIN},
    {"-2147483649", INT32_MAX},
};

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream ini(folder_.path() / "ZEMSUITE.INI");
    ini << "[ZEMIFTIF]\n"
           "Name=value one\n"
           "Quoted=\"quoted value\"\n"
           "Empty=\n"
           "  Padded  =   inside   \n"
           "[Numbers]\n";
    for (size_t i = 0; i < std::size(kInts); ++i) ini << "n" << i << "=" << kInts[i].text << "\n";
    ini.close();
    point_at((folder_.path() / "ZEMSUITE.INI").string());
  }
  void TearDown() override { point_at(""); }
  static void point_at(const std::string &file) { _putenv_s("ZEMSUITE_INI", file.c_str()); }

  services::ScratchFolder folder_{"settings"};
};

struct StringCase {
  const char *section, *key, *fallback;
  const char *expected;
};

const StringCase kStrings[] = {
    {"ZEMIFTIF", "Name", "fb", "value one"},
    {"zemiftif", "NAME", "fb", "value one"},
    {"ZEMIFTIF", "Quoted", "fb", "quoted value"},
    {"ZEMIFTIF", "Empty", "fb", ""},
    {"ZEMIFTIF", "Padded", "fb", "inside"},
    {"ZEMIFTIF", "Missing", "fb", "fb"},
    {"NoSection", "Name", "fb", "fb"},
    {"ZEMIFTIF", "Missing", nullptr, ""},
};

TEST_F(Settings, StringsComeFromTheNamedFile) {
  for (const StringCase &c : kStrings) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(platform::profile_string(c.section, c.key, c.fallback), c.expected);
  }
}

TEST_F(Settings, IntegersFollowTheDriversRule) {
  for (size_t i = 0; i < std::size(kInts); ++i) {
    SCOPED_TRACE(kInts[i].text);
    const std::string key = "n" + std::to_string(i);
    EXPECT_EQ(platform::profile_int("Numbers", key.c_str(), 99), kInts[i].expected);
    EXPECT_EQ(platform::profile_text_to_int(kInts[i].text), kInts[i].expected);
  }
  EXPECT_EQ(platform::profile_int("Numbers", "missing", 99), 99);
  EXPECT_EQ(platform::profile_int("NoSection", "n0", -3), -3);
}

// A long value is read whole, not cut to a first buffer.
TEST_F(Settings, ALongValueIsReadWhole) {
  const std::string value(5000, 'v');
  std::ofstream((folder_.path() / "ZEMSUITE.INI"), std::ios::app) << "[Long]\nvalue=" << value << "\n";
  EXPECT_EQ(platform::profile_string("Long", "value", ""), value);
}

// Without a file the seam names, the bare name is looked for in the Windows
// directory, where the test prefix has none.
TEST_F(Settings, AMissingFileGivesTheFallbacks) {
  point_at((folder_.path() / "absent.ini").string());
  EXPECT_EQ(platform::profile_string("ZEMIFTIF", "Name", "fb"), "fb");
  EXPECT_EQ(platform::profile_int("Numbers", "n0", 5), 5);
  point_at("");
  EXPECT_EQ(platform::profile_string("ZEMIFTIF", "Name", "fb"), "fb");
}

}  // namespace
