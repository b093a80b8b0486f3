// The text service keeps file names whole: any bytes given as ANSI text come
// back unchanged through UTF-16, and valid UTF-8 converts exactly.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace {

struct ByteCase {
  const char *name;
  std::string ansi;
  std::u16string wide;  // what the bytes convert to
};

const ByteCase kCases[] = {
    {"empty", "", u""},
    {"ascii", "doc-1.tif", u"doc-1.tif"},
    {"two byte sequence", "Z\xC3\xBCrich", u"Z\u00FCrich"},
    {"three byte sequence", "\xE6\x97\xA5", u"\u65E5"},
    {"four byte sequence", "\xF0\x9F\x93\x84", u"\U0001F4C4"},
    {"latin1 byte", "caf\xE9.tif", u"caf\xDCE9.tif"},
    {"lone continuation", "\x80", u"\xDC80"},
    {"highest byte", "\xFF", u"\xDCFF"},
    {"cut sequence at the end", "a\xE6\x97", u"a\xDCE6\xDC97"},
    {"cut sequence before ascii", "\xC3x", u"\xDCC3x"},
    {"overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
    {"encoded escape", "\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},
    {"past the last code point", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
    {"valid after invalid", "\xFE\xC3\xBC", u"\xDCFE\u00FC"},
};

TEST(Text, BytesConvertToTheirWideFormAndBack) {
  for (const ByteCase &c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::ansi_to_utf16(c.ansi), c.wide);
    EXPECT_EQ(platform::utf16_to_ansi(c.wide), c.ansi);
  }
}

// A path here is its file name's bytes, so the path form is the ANSI one,
// escapes and all.
TEST(Text, PathsConvertAsAnsiTextDoes) {
  for (const ByteCase &c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::path_to_utf16(c.ansi), c.wide);
    EXPECT_EQ(platform::utf16_to_path(c.wide), c.ansi);
  }
  EXPECT_EQ(platform::utf16_to_path(u"a\xD800"), platform::utf16_to_ansi(u"a\xD800"));
}

// Every single byte and every pair of bytes round-trips: no byte string is
// lost or merged with another on the way to the file system.
TEST(Text, EveryByteAndPairOfBytesRoundTrips) {
  for (int a = 1; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      std::string bytes{static_cast<char>(a)};
      if (b != 0) bytes.push_back(static_cast<char>(b));
      ASSERT_EQ(platform::utf16_to_ansi(platform::ansi_to_utf16(bytes)), bytes) << a << " " << b;
    }
  }
}

// Surrogates that are no escape of a byte have no bytes to go back to.
TEST(Text, OtherLoneSurrogatesBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct WideCase {
    std::u16string wide;
    std::string ansi;
  } cases[] = {
      {u"\xDC00", fffd},
      {u"\xDC7F", fffd},
      {u"\xDD00x", fffd + "x"},
      {u"\xD800", fffd},
      {u"\xD83D\xDCC4", "\xF0\x9F\x93\x84"},  // a pair stays a pair, though its trail lies in the escapes
  };
  for (const WideCase &c : cases) EXPECT_EQ(platform::utf16_to_ansi(c.wide), c.ansi);
}

}  // namespace
