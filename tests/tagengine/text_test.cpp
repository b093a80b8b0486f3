/*
 * Checks how text goes into tags and comes back, as ASCII bytes and as UTF-16 units. A count of 0
 * makes ZemtTagSetValues measure the text itself, and the tag's count then includes the
 * terminator, whereas ZemtTagUnicodeGetCount gives the length in front of the first zero value.
 * Texts are often written over longer ones, so leftovers of the old value would show.
 */
#include <gtest/gtest.h>

#include <string>

#include "tag_handles.h"

namespace {

// Returns all values, the terminating NUL included, so comparisons need strings that contain it.
// The '?' filling makes bytes the engine did not write visible.
std::string ascii_of(ZemtTag *tag) {
  uint32_t count = 0;
  ZemtTagGetCount(tag, &count);
  std::string out(count, '?');
  if (ZemtTagGetValues(tag, 0, ZEMT_TYPE_ASCII, count, out.data()) != ZEMT_OK) return "<unreadable>";
  return out;
}

TEST(Text, AsciiWithCountZeroTakesTextUpToNul) {
  TagPtr tag = make_tag(ZEMT_TYPE_ASCII, 305);
  ASSERT_EQ(ZemtTagSetValues(tag.get(), 0, ZEMT_TYPE_ASCII, 0, "scanner v2"), ZEMT_OK);
  // Ten characters and the NUL make 11; the explicit length keeps the NUL in the expected string.
  EXPECT_EQ(ascii_of(tag.get()), std::string("scanner v2", 11));
  // A shorter text leaves nothing of the longer one behind.
  ASSERT_EQ(ZemtTagSetValues(tag.get(), 0, ZEMT_TYPE_ASCII, 0, "ab"), ZEMT_OK);
  EXPECT_EQ(ascii_of(tag.get()), std::string("ab", 3));
  char past = 0;
  // "ab" and its NUL fill values 0 to 2, so index 3 is just past the end, although the longer text
  // once reached there.
  EXPECT_EQ(ZemtTagGetValues(tag.get(), 3, ZEMT_TYPE_ASCII, 1, &past), ZEMT_E_RANGE);
  ASSERT_EQ(ZemtTagSetValues(tag.get(), 0, ZEMT_TYPE_ASCII, 0, ""), ZEMT_OK);
  EXPECT_EQ(ascii_of(tag.get()), std::string(1, '\0'));
}

TEST(Text, AsciiWithCountZeroEndsTheTagAfterTheText) {
  TagPtr tag = make_tag(ZEMT_TYPE_ASCII);
  // A count far above the text's length, which the write has to bring down to 4: three letters and
  // the NUL.
  ASSERT_EQ(ZemtTagSetCount(tag.get(), 1000), ZEMT_OK);
  ASSERT_EQ(ZemtTagSetValues(tag.get(), 0, 0, 0, "abc"), ZEMT_OK);
  uint32_t count = 0;
  ZemtTagGetCount(tag.get(), &count);
  EXPECT_EQ(count, 4u);
}

TEST(Text, AsciiTextCopiedIntoAnotherTag) {
  TagPtr source = make_tag(ZEMT_TYPE_ASCII);
  TagPtr target = make_tag(ZEMT_TYPE_ASCII);
  ASSERT_EQ(ZemtTagSetValues(target.get(), 0, ZEMT_TYPE_ASCII, 0, "a much longer old value"), ZEMT_OK);
  ASSERT_EQ(ZemtTagSetValues(source.get(), 0, ZEMT_TYPE_ASCII, 0, "new"), ZEMT_OK);
  // The string carries the source's NUL, and that is where the write with count 0 stops.
  std::string text = ascii_of(source.get());
  ASSERT_EQ(ZemtTagSetValues(target.get(), 0, ZEMT_TYPE_ASCII, 0, text.data()), ZEMT_OK);
  EXPECT_EQ(ascii_of(target.get()), ascii_of(source.get()));
}

// The wide form of a document path: UTF-16 units set into an ASCII tag
// flagged 0x10, read back as units.
TEST(Text, Utf16TextInAsciiTagSurvivesWhole) {
  TagPtr tag = make_tag(ZEMT_TYPE_ASCII, 0x1008);
  const std::u16string path = u"C:/Akten/\u65e5\u672c/\u00fcber.tif";
  ASSERT_EQ(ZemtTagSetFlags(tag.get(), ZEMT_FLAG_UTF16), ZEMT_OK);
  // The extra unit is the terminator, stored with the text but left out by ZemtTagUnicodeGetCount
  // below.
  ASSERT_EQ(ZemtTagSetValues(tag.get(), 0, ZEMT_TYPE_UTF16, static_cast<uint32_t>(path.size() + 1), path.c_str()),
            ZEMT_OK);
  uint32_t n = 0;
  ASSERT_EQ(ZemtTagUnicodeGetCount(tag.get(), &n), ZEMT_OK);
  ASSERT_EQ(n, path.size());
  // Exactly n units and no room for a terminator, so the read must not add one.
  std::u16string back(n, u'?');
  ASSERT_EQ(ZemtTagGetValues(tag.get(), 0, ZEMT_TYPE_UTF16, n, back.data()), ZEMT_OK);
  EXPECT_EQ(back, path);
  // Count 0 takes a UTF-16 text up to its terminator as well.
  const std::u16string shorter = u"\u00e9t\u00e9";
  // Three units and a terminator: the tag's count becomes 4 and the text length 3, with nothing
  // left of the longer path.
  ASSERT_EQ(ZemtTagSetValues(tag.get(), 0, ZEMT_TYPE_UTF16, 0, shorter.c_str()), ZEMT_OK);
  uint32_t count = 0;
  ZemtTagGetCount(tag.get(), &count);
  EXPECT_EQ(count, shorter.size() + 1);
  ASSERT_EQ(ZemtTagUnicodeGetCount(tag.get(), &n), ZEMT_OK);
  EXPECT_EQ(n, shorter.size());
}

TEST(Text, UnicodeCountStopsAtFirstZeroValue) {
  struct Case {
    const char *name;
    uint32_t type;
    Bytes values;
    uint32_t raised_count;  // 0 = leave the count as set
    uint32_t expected;
  };
  const Case cases[] = {
      {"ascii", ZEMT_TYPE_ASCII, u8({'a', 'b', 'c', 0}), 0, 3},
      {"utf16", ZEMT_TYPE_UTF16, u16({0x263A, 'x', 0, 'y'}), 0, 2},
      {"shorts", ZEMT_TYPE_SHORT, u16({5, 6, 0, 7}), 0, 2},
      {"no terminator", ZEMT_TYPE_UTF16, u16({'a', 'b'}), 0, 2},
      {"terminator past held values", ZEMT_TYPE_UTF16, u16({'a', 'b'}), 10, 2},
      {"leading zero", ZEMT_TYPE_BYTE, u8({0, 1}), 0, 0},
  };
  for (const Case &c : cases) {
    TagPtr tag = make_tag(c.type);
    // The bytes are turned into a number of values, two bytes each for UTF16 and SHORT and one
    // otherwise. A row with a wider type needs its own divisor here.
    const uint32_t n =
        static_cast<uint32_t>(c.values.size() / (c.type == ZEMT_TYPE_UTF16 || c.type == ZEMT_TYPE_SHORT ? 2 : 1));
    ASSERT_EQ(ZemtTagSetValues(tag.get(), 0, 0, n, c.values.data()), ZEMT_OK) << c.name;
    if (c.raised_count != 0) {
      // Raises the count to 10 while two values are held; the text length must stay 2 rather than
      // follow the count.
      ASSERT_EQ(ZemtTagSetCount(tag.get(), c.raised_count), ZEMT_OK);
    }
    // Not an expected result in any row, so a call that succeeds without writing is caught, even
    // where 0 is expected.
    uint32_t got = 99;
    ASSERT_EQ(ZemtTagUnicodeGetCount(tag.get(), &got), ZEMT_OK) << c.name;
    EXPECT_EQ(got, c.expected) << c.name;
  }
  TagPtr fresh = make_tag(ZEMT_TYPE_UTF16);
  uint32_t got = 99;
  ASSERT_EQ(ZemtTagUnicodeGetCount(fresh.get(), &got), ZEMT_OK);
  EXPECT_EQ(got, 0u);
}

}  // namespace
