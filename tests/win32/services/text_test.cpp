// The text service on Windows: the system's code page (the test runs under
// code page 1252) for ANSI text, strict UTF-8 for paths, and what io makes
// of a path that cannot be one.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "io/file_functions.h"
#include "io/local_path.h"
#include "platform/files.h"
#include "platform/text.h"
#include "zemiftif.h"

namespace {

struct AnsiCase {
  const char *name;
  std::u16string wide;
  std::string ansi;
  bool roundTrip;  // false: the code page lacks a character, which becomes '?'
};

const AnsiCase kAnsi[] = {
    {"Ascii", u"plain text 123", "plain text 123", true},
    {"Accents", u"\u00e9t\u00e9 \u00fc\u00df", "\xe9t\xe9 \xfc\xdf", true},
    {"Euro", u"\u20ac5", "\2005", true},
    {"Empty", u"", "", true},
    {"Cjk", u"a\u4e2db", "a?b", false},
    // No best fit: a look-alike would turn "a\u0101" into "aa".
    {"NoBestFit", u"a\u0101", "a?", false},
    {"LoneSurrogate", u"a\xd800\x62", "a?b", false},
};

class AnsiText : public ::testing::TestWithParam<AnsiCase> {};

TEST_P(AnsiText, ConvertsThroughTheSystemCodePage) {
  ASSERT_EQ(GetACP(), 1252u) << "the rows are those of code page 1252";
  const AnsiCase &c = GetParam();
  EXPECT_EQ(platform::utf16_to_ansi(c.wide), c.ansi);
  if (c.roundTrip) {
    EXPECT_EQ(platform::ansi_to_utf16(c.ansi), c.wide);
  }
}

INSTANTIATE_TEST_SUITE_P(CodePage, AnsiText, ::testing::ValuesIn(kAnsi),
                         [](const auto &info) { return std::string(info.param.name); });

struct PathCase {
  const char *name;
  std::u16string wide;
  std::string utf8;  // "" where the path cannot be one
};

const PathCase kPaths[] = {
    {"Ascii", u"C:\\docs\\a.tif", "C:\\docs\\a.tif"},
    {"Bmp", u"caf\u00e9 \u4e2d\u20ac", "caf\xc3\xa9 \xe4\xb8\xad\xe2\x82\xac"},
    {"SurrogatePair", u"x\xd83d\xde00y", "x\xf0\x9f\x98\x80y"},
    {"LoneLead", u"a\xd800", ""},
    {"LoneTrail", u"\xdc80z", ""},
    {"Reversed", u"\xde00\xd83d", ""},
};

class PathText : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathText, IsStrictUtf8BothWays) {
  const PathCase &c = GetParam();
  EXPECT_EQ(platform::utf16_to_path(c.wide), c.utf8);
  if (!c.utf8.empty()) {
    EXPECT_EQ(platform::path_to_utf16(c.utf8), c.wide);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, PathText, ::testing::ValuesIn(kPaths),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PathText, BytesThatAreNotUtf8AreRefused) {
  for (const std::string &bytes : {std::string("a\xff"), std::string("\xc3"), std::string("\xed\xa0\x80"),
                                   std::string("\xc0\xaf"), std::string("ok\xe9")}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(platform::path_to_utf16(bytes), u"");
  }
  EXPECT_EQ(platform::path_to_utf16(""), u"");
  EXPECT_EQ(platform::utf16_to_path(u""), "");
}

// io hands the files service a path only when it is one; otherwise the
// call fails as for a name no file can have.
TEST(PathText, LocalPathTextRefusesWhatIsNoPath) {
  std::string out = "untouched";
  platform::set_last_error(platform::kErrorSuccess);
  EXPECT_FALSE(LocalPathText(u"doc\xd800.tif", &out));
  EXPECT_EQ(platform::last_error(), platform::kErrorInvalidName);
  EXPECT_EQ(MapLastError(kErrCreateFailed), kErrNotFound);
  EXPECT_TRUE(LocalPathText(u"d\u00e9j\u00e0.tif", &out));
  EXPECT_EQ(out, "d\xc3\xa9j\xc3\xa0.tif");
  EXPECT_TRUE(LocalPathText(u"", &out));
  EXPECT_EQ(out, "");
}

TEST(PathText, AnAnsiPathIsReadInTheCodePage) {
  std::string out;
  ASSERT_TRUE(AnsiPathText("d\xe9j\xe0.tif", &out));
  EXPECT_EQ(out, "d\xc3\xa9j\xc3\xa0.tif");
}

}  // namespace
