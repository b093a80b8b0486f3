/*
 * Checks how tag values change type, on reading and on writing. One table of conversions drives
 * both directions: first a value is stored in the tag's own type and read in another, then it is
 * written in the foreign type and read back raw. Further tests cover ranges of several values and
 * doubles that pass through a rational. A type argument of 0 stands for the tag's own type, which
 * turns conversion off on that side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tag_handles.h"

namespace {

// One conversion of a single value, given as raw bytes on both sides so that the comparison is
// exact.
struct ConversionCase {
  const char *name;
  uint32_t tag_type;
  Bytes stored;  // one value in the tag's own type
  uint32_t asked;
  Bytes expected;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const ConversionCase &c, std::ostream *os) { *os << c.name; }

const double kNan = std::numeric_limits<double>::quiet_NaN();

// Integers that do not fit keep their low bits: 300 is 0x12C and becomes 0x2C, or 44, as a byte,
// and 70000 - 65536 leaves 4464 as a short. Fractions are cut toward zero, so 7/2 gives 3 and -7/2
// gives -3. A zero denominator and a NaN both read as 0. Signed values are sign-extended, so -2
// read as an unsigned long is 0xFFFFFFFE.
const ConversionCase kConversions[] = {
    {"ShortToByteTruncates", ZEMT_TYPE_SHORT, u16({300}), ZEMT_TYPE_BYTE, u8({44})},
    {"ShortToLong", ZEMT_TYPE_SHORT, u16({300}), ZEMT_TYPE_LONG, u32({300})},
    {"LongToShortTruncates", ZEMT_TYPE_LONG, u32({70000}), ZEMT_TYPE_SHORT, u16({4464})},
    {"LongToRational", ZEMT_TYPE_LONG, u32({7}), ZEMT_TYPE_RATIONAL, rat(7, 1)},
    {"ByteToRational", ZEMT_TYPE_BYTE, u8({200}), ZEMT_TYPE_RATIONAL, rat(200, 1)},
    {"RationalToLong", ZEMT_TYPE_RATIONAL, rat(300, 1), ZEMT_TYPE_LONG, u32({300})},
    {"RationalToShortDivides", ZEMT_TYPE_RATIONAL, rat(7, 2), ZEMT_TYPE_SHORT, u16({3})},
    {"RationalZeroDenominator", ZEMT_TYPE_RATIONAL, rat(5, 0), ZEMT_TYPE_LONG, u32({0})},
    {"RationalToDouble", ZEMT_TYPE_RATIONAL, rat(1, 4), ZEMT_TYPE_DOUBLE, f64({0.25})},
    {"RationalZeroDenominatorToFloat", ZEMT_TYPE_RATIONAL, rat(3, 0), ZEMT_TYPE_FLOAT, f32({0.0f})},
    {"RationalAsOwnTypeKeepsPair", ZEMT_TYPE_RATIONAL, rat(300, 7), 0, rat(300, 7)},
    {"SbyteToSshortKeepsSign", ZEMT_TYPE_SBYTE, i8({-2}), ZEMT_TYPE_SSHORT, i16({-2})},
    {"SbyteToSlongKeepsSign", ZEMT_TYPE_SBYTE, i8({-2}), ZEMT_TYPE_SLONG, i32({-2})},
    {"SshortToLong", ZEMT_TYPE_SSHORT, i16({-2}), ZEMT_TYPE_LONG, u32({0xFFFFFFFEu})},
    {"SrationalToSlong", ZEMT_TYPE_SRATIONAL, srat(-7, 2), ZEMT_TYPE_SLONG, i32({-3})},
    {"SlongToSrational", ZEMT_TYPE_SLONG, i32({-9}), ZEMT_TYPE_SRATIONAL, srat(-9, 1)},
    {"ByteToUtf16", ZEMT_TYPE_BYTE, u8({200}), ZEMT_TYPE_UTF16, u16({200})},
    {"Utf16ToByteTruncates", ZEMT_TYPE_UTF16, u16({0x263A}), ZEMT_TYPE_BYTE, u8({0x3A})},
    {"AsciiToUtf16", ZEMT_TYPE_ASCII, u8({'A'}), ZEMT_TYPE_UTF16, u16({'A'})},
    {"AsciiToShort", ZEMT_TYPE_ASCII, u8({0xE9}), ZEMT_TYPE_SHORT, u16({0xE9})},
    {"FloatToLongTruncates", ZEMT_TYPE_FLOAT, f32({2.75f}), ZEMT_TYPE_LONG, u32({2})},
    {"DoubleToSlong", ZEMT_TYPE_DOUBLE, f64({-1.5}), ZEMT_TYPE_SLONG, i32({-1})},
    {"DoubleNanToSlong", ZEMT_TYPE_DOUBLE, f64({kNan}), ZEMT_TYPE_SLONG, i32({0})},
    {"DoubleToRational", ZEMT_TYPE_DOUBLE, f64({2.0}), ZEMT_TYPE_RATIONAL, rat(2, 1)},
    {"LongToFloat", ZEMT_TYPE_LONG, u32({5}), ZEMT_TYPE_FLOAT, f32({5.0f})},
    {"ShortToDouble", ZEMT_TYPE_SHORT, u16({3}), ZEMT_TYPE_DOUBLE, f64({3.0})},
    {"IfdToLong", ZEMT_TYPE_IFD, u32({0x12345678}), ZEMT_TYPE_LONG, u32({0x12345678})},
    {"LongToIfd", ZEMT_TYPE_LONG, u32({0x89ABCDEF}), ZEMT_TYPE_IFD, u32({0x89ABCDEF})},
    {"UnknownTypeHoldsOneByte", 42, u8({0x81}), ZEMT_TYPE_SHORT, u16({0x81})},
    {"OwnTypeOfUnknownType", 42, u8({0x81}), 0, u8({0x81})},
};

class ConversionTable : public ::testing::TestWithParam<ConversionCase> {};

// Only the read converts here, because the value is stored with type 0.
TEST_P(ConversionTable, ReadsValueInAskedType) {
  const ConversionCase &c = GetParam();
  TagPtr tag = make_tag(c.tag_type);
  ASSERT_TRUE(tag);
  ASSERT_EQ(ZemtTagSetValues(tag.get(), 0, 0, 1, c.stored.data()), ZEMT_OK);
  // Four guard bytes follow the expected value: a one-byte result gets a 5-byte buffer, and bytes
  // 1 to 4 must still be 0xCD after the read.
  Bytes out(c.expected.size() + 4, 0xCD);
  ASSERT_EQ(ZemtTagGetValues(tag.get(), 0, c.asked, 1, out.data()), ZEMT_OK);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + c.expected.size()), c.expected);
  EXPECT_EQ(Bytes(out.begin() + c.expected.size(), out.end()), Bytes(4, 0xCD)) << "wrote past one value";
}

// The case name becomes part of the test name, so it has to be unique and made of characters that
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Types, ConversionTable, ::testing::ValuesIn(kConversions),
                         [](const auto &info) { return std::string(info.param.name); });

// Writing converts into the tag's type: the same table read the other way.
TEST(Conversion, WritesValueInTagType) {
  for (const ConversionCase &c : kConversions) {
    // Type 0 only has a meaning relative to an existing tag, so there is no target tag to create
    // for these cases.
    if (c.asked == 0) continue;
    TagPtr target = make_tag(c.asked);
    ASSERT_TRUE(target);
    // The conversion has to happen in this write, since the read below uses type 0 and returns the
    // stored bytes as they are.
    ASSERT_EQ(ZemtTagSetValues(target.get(), 0, c.tag_type, 1, c.stored.data()), ZEMT_OK) << c.name;
    Bytes out(c.expected.size());
    ASSERT_EQ(ZemtTagGetValues(target.get(), 0, 0, 1, out.data()), ZEMT_OK) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(Conversion, RangeOfSeveralValues) {
  TagPtr tag = make_tag(ZEMT_TYPE_SHORT);
  const Bytes shorts = u16({1, 2, 3, 0xFFFF});
  ASSERT_EQ(ZemtTagSetValues(tag.get(), 0, ZEMT_TYPE_SHORT, 4, shorts.data()), ZEMT_OK);
  uint32_t longs[2] = {};
  // Starts at index 2, so the first value returned is 3. The short 0xFFFF widens to 65535, without
  // sign extension.
  ASSERT_EQ(ZemtTagGetValues(tag.get(), 2, ZEMT_TYPE_LONG, 2, longs), ZEMT_OK);
  EXPECT_EQ(longs[0], 3u);
  EXPECT_EQ(longs[1], 0xFFFFu);
  // A rational fills two longs, numerator then denominator, so two values need four elements: 1/1
  // and 2/1.
  uint32_t rationals[4] = {};
  ASSERT_EQ(ZemtTagGetValues(tag.get(), 0, ZEMT_TYPE_RATIONAL, 2, rationals), ZEMT_OK);
  EXPECT_EQ(std::vector<uint32_t>(rationals, rationals + 4), (std::vector<uint32_t>{1, 1, 2, 1}));
}

// 1/3 and 123456.789 have no exact binary form, so the quotient is compared with a relative
// tolerance of 1e-6, about 0.12 for the largest sample.
TEST(Conversion, FloatThroughRationalKeepsItsValue) {
  TagPtr tag = make_tag(ZEMT_TYPE_RATIONAL);
  const double samples[] = {0.25, 72.5, 1.0 / 3.0, 123456.789};
  for (double d : samples) {
    ASSERT_EQ(ZemtTagSetValues(tag.get(), 0, ZEMT_TYPE_DOUBLE, 1, &d), ZEMT_OK);
    uint32_t pair[2] = {};
    ASSERT_EQ(ZemtTagGetValues(tag.get(), 0, 0, 1, pair), ZEMT_OK);
    // Checked before the division below, which needs a denominator other than zero.
    ASSERT_NE(pair[1], 0u);
    EXPECT_NEAR(static_cast<double>(pair[0]) / pair[1], d, 1e-6 * d) << d;
  }
}

}  // namespace
