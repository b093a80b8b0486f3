// Global-memory blocks and the wide/ANSI conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/memory.h"
#include "support/strings.h"

namespace {

TEST(Memory, ZeroFillOnRequest) {
  for (size_t size : {size_t{1}, size_t{64}, size_t{4096}}) {
    auto *block = static_cast<unsigned char *>(MemAlloc(size, kMemZeroInit));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << size << " byte " << i;
    EXPECT_EQ(MemFree(block), 0);

    auto *locked = static_cast<unsigned char *>(MemAllocLocked(size, kMemZeroInit | 0x2002));
    ASSERT_NE(locked, nullptr);
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(locked[i], 0) << size << " byte " << i;
    EXPECT_EQ(MemFreeLocked(locked), 0);
  }
}

TEST(Memory, EmptyRequestStillGivesABlockAndNullFreesAreHarmless) {
  void *block = MemAlloc(0, 0);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(MemFree(block), 0);
  EXPECT_EQ(MemFree(nullptr), 0);
  EXPECT_EQ(MemFreeLocked(nullptr), 0);
}

struct RoundTrip {
  const char *name;
  std::u16string wide;
  std::string ansi;
};

const RoundTrip kRoundTrips[] = {
    {"empty", u"", ""},
    {"ascii", u"C:/scans/page.tif", "C:/scans/page.tif"},
    {"latin and euro", u"Gr\u00FC\u00DFe \u20AC",
     "Gr\xC3\xBC\xC3\x9F"
     "e \xE2\x82\xAC"},
    {"outside the BMP", u"a\U0001F600b",
     "a\xF0\x9F\x98\x80"
     "b"},
};

TEST(Strings, ConvertBothWays) {
  for (const RoundTrip &c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    char *ansi = WideToAnsi(c.wide.c_str());
    ASSERT_NE(ansi, nullptr);
    EXPECT_EQ(std::string(ansi), c.ansi);
    EXPECT_EQ(ansi[c.ansi.size()], '\0');
    char16_t *wide = AnsiToWide(ansi);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), c.wide);
    EXPECT_EQ(MemFreeLocked(ansi), 0);
    EXPECT_EQ(MemFreeLocked(wide), 0);

    EXPECT_EQ(ToNarrowString(c.wide), c.ansi);
    EXPECT_EQ(ToWideString(c.ansi), c.wide);
  }
}

// Text that is not valid UTF-16 converts with U+FFFD in place of each bad
// unit, text that is not valid UTF-8 with an escape for each bad byte,
// instead of failing or reading on.
TEST(Strings, InvalidInputGivesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Wide {
    std::u16string in;
    std::string out;
  };
  const Wide wides[] = {
      {{u'a', char16_t(0xD800)}, "a" + fffd},               // lead at the end
      {{char16_t(0xD800), u'b'}, fffd + "b"},               // lead before a plain unit: the unit is kept
      {{char16_t(0xDC00), u'c'}, fffd + "c"},               // trail without a lead
      {{char16_t(0xDBFF), char16_t(0xD800)}, fffd + fffd},  // two leads
  };
  for (const Wide &w : wides) {
    EXPECT_EQ(ToNarrowString(w.in), w.out);
    char *ansi = WideToAnsi(w.in.c_str());
    ASSERT_NE(ansi, nullptr);
    EXPECT_EQ(std::string(ansi), w.out);
    MemFreeLocked(ansi);
  }

  struct Narrow {
    std::string in;
    std::u16string out;
  };
  // Each byte outside valid UTF-8 becomes its own escape, 0xDC00 + the byte.
  const Narrow narrows[] = {
      {"a\xC3", u"a\xDCC3"},  // truncated sequence
      {"a\xFF"
       "b",
       u"a\xDCFF"
       u"b"},                                   // byte that never starts a sequence
      {"\xC0\xAF", u"\xDCC0\xDCAF"},            // overlong '/'
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},  // an encoded surrogate
      {"\x80\x80x", u"\xDC80\xDC80x"},          // stray continuation bytes
  };
  for (const Narrow &n : narrows) {
    EXPECT_EQ(ToWideString(n.in), n.out);
    char16_t *wide = AnsiToWide(n.in.c_str());
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), n.out);
    MemFreeLocked(wide);
  }
}

TEST(Strings, NullGivesNull) {
  EXPECT_EQ(WideToAnsi(nullptr), nullptr);
  EXPECT_EQ(AnsiToWide(nullptr), nullptr);
}

TEST(Strings, ConversionStopsAtTheFirstTerminator) {
  std::u16string wide(u"ab\0cd", 5);
  EXPECT_EQ(ToNarrowString(wide), "ab");
  std::string narrow("ab\0cd", 5);
  EXPECT_EQ(ToWideString(narrow), u"ab");
}

}  // namespace
