/*
 * Checks the rules that tie a tag's count to the values it holds. The count can be larger than the
 * number of values stored; the rest read as zero and take no memory until a write reaches them.
 * Reads must lie inside the count, while a write may also start exactly at the count and so
 * append. Refused calls must leave count, values and the caller's buffer as they were. The
 * allocation probe shows that a huge count stays cheap.
 */
#include <gtest/gtest.h>

#include "alloc_probe.h"
#include "tag_handles.h"

namespace {

// Builds a LONG tag with the given values, or returns an empty handle if the tag or the write
// fails.
TagPtr long_tag(std::initializer_list<uint32_t> values) {
  TagPtr tag = make_tag(ZEMT_TYPE_LONG);
  const Bytes data = u32(values);
  if (tag && ZemtTagSetValues(tag.get(), 0, ZEMT_TYPE_LONG, static_cast<uint32_t>(values.size()), data.data()) != 0)
    tag.reset();
  return tag;
}

TEST(Counts, NewTagHoldsOneZero) {
  TagPtr tag = make_tag(ZEMT_TYPE_RATIONAL, 0x902, 3);
  ASSERT_TRUE(tag);
  uint32_t id = 0, type = 0, flags = 0, count = 0;
  ASSERT_EQ(ZemtTagGetId(tag.get(), &id), ZEMT_OK);
  ASSERT_EQ(ZemtTagGetType(tag.get(), &type), ZEMT_OK);
  ASSERT_EQ(ZemtTagGetFlags(tag.get(), &flags), ZEMT_OK);
  ASSERT_EQ(ZemtTagGetCount(tag.get(), &count), ZEMT_OK);
  EXPECT_EQ(id, 0x902u);
  EXPECT_EQ(type, uint32_t{ZEMT_TYPE_RATIONAL});
  EXPECT_EQ(flags, 3u);
  EXPECT_EQ(count, 1u);
  // Filled with 9 so that the zeros below can only come from the read.
  uint32_t pair[2] = {9, 9};
  ASSERT_EQ(ZemtTagGetValues(tag.get(), 0, 0, 1, pair), ZEMT_OK);
  EXPECT_EQ(pair[0], 0u);
  EXPECT_EQ(pair[1], 0u);
}

struct RangeCase {
  uint32_t first;
  uint32_t count;
  int32_t rc;
};

// The first index must be below the count even when no values are asked for: with four values, {1,
// 0} succeeds and {4, 0} does not. The last two cases would wrap in 32-bit arithmetic, 0xFFFFFFFF
// + 2 to 1 and 1 + 0xFFFFFFFF to 0, and so look as if they were in range.
TEST(Counts, GetValuesRangeIsChecked) {
  TagPtr tag = long_tag({10, 20, 30, 40});
  ASSERT_TRUE(tag);
  const RangeCase cases[] = {
      {0, 4, ZEMT_OK},
      {3, 1, ZEMT_OK},
      {1, 0, ZEMT_OK},
      {4, 0, ZEMT_E_RANGE},
      {4, 1, ZEMT_E_RANGE},
      {2, 3, ZEMT_E_RANGE},
      {0xFFFFFFFF, 2, ZEMT_E_RANGE},
      {1, 0xFFFFFFFF, ZEMT_E_RANGE},
  };
  for (const RangeCase &c : cases) {
    // Four values and one guard element; a refused read must leave all five at 7.
    uint32_t buf[5] = {7, 7, 7, 7, 7};
    EXPECT_EQ(ZemtTagGetValues(tag.get(), c.first, ZEMT_TYPE_LONG, c.count, buf), c.rc)
        << "first " << c.first << " count " << c.count;
    if (c.rc != ZEMT_OK) {
      EXPECT_EQ(std::vector<uint32_t>(buf, buf + 5), std::vector<uint32_t>(5, 7)) << "failed read wrote";
    } else if (c.count > 0) {
      // Index i holds 10 * (i + 1), so a read from index 3 starts with 40. The element just after
      // the values asked for must still be 7.
      EXPECT_EQ(buf[0], 10u * (c.first + 1));
      EXPECT_EQ(buf[c.count], 7u) << "wrote past the values asked";
    }
  }
}

TEST(Counts, SetCountKeepsFirstValuesAndRaisedOnesReadZero) {
  TagPtr tag = long_tag({10, 20, 30, 40});
  ASSERT_TRUE(tag);
  ASSERT_EQ(ZemtTagSetCount(tag.get(), 2), ZEMT_OK);
  EXPECT_EQ(longs_of(tag.get()), (std::vector<uint32_t>{10, 20}));
  uint32_t v = 0;
  EXPECT_EQ(ZemtTagGetValues(tag.get(), 2, ZEMT_TYPE_LONG, 1, &v), ZEMT_E_RANGE);
  // The dropped values must not come back when the count rises again.
  ASSERT_EQ(ZemtTagSetCount(tag.get(), 5), ZEMT_OK);
  EXPECT_EQ(longs_of(tag.get()), (std::vector<uint32_t>{10, 20, 0, 0, 0}));
  // An empty tag has no readable index, yet index 0 equals its count, so the write below is an
  // append and brings the count to 1.
  ASSERT_EQ(ZemtTagSetCount(tag.get(), 0), ZEMT_OK);
  EXPECT_EQ(ZemtTagGetValues(tag.get(), 0, ZEMT_TYPE_LONG, 1, &v), ZEMT_E_RANGE);
  const uint32_t five = 5;
  ASSERT_EQ(ZemtTagSetValues(tag.get(), 0, ZEMT_TYPE_LONG, 1, &five), ZEMT_OK);
  EXPECT_EQ(longs_of(tag.get()), (std::vector<uint32_t>{5}));
}

// Values 1 and 2 were never written. They must read as plain zero in integer and floating types
// alike, with no NaN from an empty pair.
TEST(Counts, RaisedRationalCountReadsZero) {
  TagPtr tag = make_tag(ZEMT_TYPE_RATIONAL);
  const Bytes r = rat(300, 1);
  ASSERT_EQ(ZemtTagSetValues(tag.get(), 0, 0, 1, r.data()), ZEMT_OK);
  ASSERT_EQ(ZemtTagSetCount(tag.get(), 3), ZEMT_OK);
  uint32_t as_long[3] = {9, 9, 9};
  ASSERT_EQ(ZemtTagGetValues(tag.get(), 0, ZEMT_TYPE_LONG, 3, as_long), ZEMT_OK);
  EXPECT_EQ(std::vector<uint32_t>(as_long, as_long + 3), (std::vector<uint32_t>{300, 0, 0}));
  double as_double = 1;
  ASSERT_EQ(ZemtTagGetValues(tag.get(), 2, ZEMT_TYPE_DOUBLE, 1, &as_double), ZEMT_OK);
  EXPECT_EQ(as_double, 0.0);
}

// A tag whose data stay in a file: one value (the offset) and a huge count.
TEST(Counts, HugeCountAllocatesNothing) {
  TagPtr tag = make_tag(ZEMT_TYPE_SHORT, 0x8000, ZEMT_FLAG_FROM_FILE);
  ASSERT_TRUE(tag);
  // The offset needs more than 16 bits although the tag's type is SHORT; it must come back whole
  // at the end.
  ASSERT_EQ(ZemtTagSetLong(tag.get(), 0x00123456), ZEMT_OK);

  // Results are kept in locals and checked after the probe stops, so allocations made by the
  // assertions are not counted.
  alloc_probe_start();
  // Stored in full, three billion shorts would take 6 GB; the limit checked below is 1 MiB.
  const int32_t set_rc = ZemtTagSetCount(tag.get(), 3'000'000'000u);
  uint16_t tail[2] = {7, 7};
  // Reads the last two values, since 2,999,999,998 + 2 is exactly the count.
  const int32_t last_rc = ZemtTagGetValues(tag.get(), 2'999'999'998u, ZEMT_TYPE_SHORT, 2, tail);
  const uint16_t one = 1;
  // Writing the last value, or appending after it, would require storage for everything before it,
  // so both are refused for lack of memory.
  const int32_t far_rc = ZemtTagSetValues(tag.get(), 2'999'999'999u, ZEMT_TYPE_SHORT, 1, &one);
  const int32_t append_rc = ZemtTagSetValues(tag.get(), 3'000'000'000u, ZEMT_TYPE_SHORT, 1, &one);
  const size_t largest = alloc_probe_stop();

  EXPECT_EQ(set_rc, ZEMT_OK);
  EXPECT_EQ(last_rc, ZEMT_OK);
  EXPECT_EQ(tail[0], 0);
  EXPECT_EQ(tail[1], 0);
  EXPECT_EQ(far_rc, ZEMT_E_NOMEM);
  EXPECT_EQ(append_rc, ZEMT_E_NOMEM);
  EXPECT_LT(largest, size_t{1} << 20);

  uint32_t count = 0, offset = 0;
  ASSERT_EQ(ZemtTagGetCount(tag.get(), &count), ZEMT_OK);
  EXPECT_EQ(count, 3'000'000'000u) << "a refused write changed the count";
  ASSERT_EQ(ZemtTagGetLong(tag.get(), &offset), ZEMT_OK);
  EXPECT_EQ(offset, 0x00123456u);
  EXPECT_EQ(ZemtTagGetValues(tag.get(), 3'000'000'000u, ZEMT_TYPE_SHORT, 1, tail), ZEMT_E_RANGE);
}

// Starting at the count is normally an append, but 0xFFFFFFFF + 2 does not fit the 32-bit count.
// The write is refused as a bad argument and the count stays.
TEST(Counts, CountPastThirtyTwoBitsIsRefused) {
  TagPtr tag = make_tag(ZEMT_TYPE_BYTE);
  ASSERT_EQ(ZemtTagSetCount(tag.get(), 0xFFFFFFFFu), ZEMT_OK);
  const uint8_t two[2] = {1, 2};
  EXPECT_EQ(ZemtTagSetValues(tag.get(), 0xFFFFFFFFu, ZEMT_TYPE_BYTE, 2, two), ZEMT_E_ARG);
  uint32_t count = 0;
  ZemtTagGetCount(tag.get(), &count);
  EXPECT_EQ(count, 0xFFFFFFFFu);
}

// With three values, index 3 appends, while index 4 would leave a gap and is out of range.
TEST(Counts, SetValuesGrowsFromTheCountOnly) {
  TagPtr tag = long_tag({1, 2, 3});
  ASSERT_TRUE(tag);
  const Bytes pair = u32({8, 9});
  EXPECT_EQ(ZemtTagSetValues(tag.get(), 4, ZEMT_TYPE_LONG, 1, pair.data()), ZEMT_E_RANGE);
  EXPECT_EQ(longs_of(tag.get()), (std::vector<uint32_t>{1, 2, 3})) << "a refused write changed the tag";
  ASSERT_EQ(ZemtTagSetValues(tag.get(), 3, ZEMT_TYPE_LONG, 1, pair.data()), ZEMT_OK);
  EXPECT_EQ(longs_of(tag.get()), (std::vector<uint32_t>{1, 2, 3, 8}));
  // A write that starts inside and runs past the end grows the tag too.
  ASSERT_EQ(ZemtTagSetValues(tag.get(), 3, ZEMT_TYPE_LONG, 2, pair.data()), ZEMT_OK);
  EXPECT_EQ(longs_of(tag.get()), (std::vector<uint32_t>{1, 2, 3, 8, 9}));
  // The buffer is made of bytes, so adding 4 skips one long and writes the 9.
  ASSERT_EQ(ZemtTagSetValues(tag.get(), 1, ZEMT_TYPE_LONG, 1, pair.data() + 4), ZEMT_OK);
  EXPECT_EQ(longs_of(tag.get()), (std::vector<uint32_t>{1, 9, 3, 8, 9}));
}

// Six values are counted but only one is stored. The write at index 3 must fill indexes 1 and 2
// with zeros and leave the count at 6.
TEST(Counts, WriteBetweenHeldValuesAndCount) {
  TagPtr tag = long_tag({4});
  ASSERT_EQ(ZemtTagSetCount(tag.get(), 6), ZEMT_OK);
  const uint32_t seven = 7;
  ASSERT_EQ(ZemtTagSetValues(tag.get(), 3, ZEMT_TYPE_LONG, 1, &seven), ZEMT_OK);
  EXPECT_EQ(longs_of(tag.get()), (std::vector<uint32_t>{4, 0, 0, 7, 0, 0}));
}

// The page directory index: two arrays that grow by one value per page.
TEST(Counts, IndexArraysAppendOneValueAtATime) {
  // A new tag already holds one zero at index 0, so the appends start at 1 and the final count is
  // one more than the number of pages.
  TagPtr offsets = make_tag(ZEMT_TYPE_LONG, 0x902);
  TagPtr entries = make_tag(ZEMT_TYPE_SHORT, 0x903);
  ASSERT_TRUE(offsets && entries);
  constexpr uint32_t kPages = 100'000;
  for (uint32_t k = 1; k <= kPages; ++k) {
    const uint32_t offset = 8 + k * 16;
    const uint16_t n = static_cast<uint16_t>(k % 40 + 1);
    ASSERT_EQ(ZemtTagSetValues(offsets.get(), k, ZEMT_TYPE_LONG, 1, &offset), ZEMT_OK) << k;
    ASSERT_EQ(ZemtTagSetValues(entries.get(), k, ZEMT_TYPE_SHORT, 1, &n), ZEMT_OK) << k;
  }
  uint32_t count = 0;
  ZemtTagGetCount(offsets.get(), &count);
  EXPECT_EQ(count, kPages + 1);
  // Samples both ends and the middle: index 4711 must give offset 8 + 75376 = 75384 and entry
  // count 31 + 1 = 32, while index 0 keeps its initial zero.
  for (uint32_t k : {0u, 1u, 4711u, kPages}) {
    uint32_t offset = 1, n = 1;
    ASSERT_EQ(ZemtTagGetValues(offsets.get(), k, ZEMT_TYPE_LONG, 1, &offset), ZEMT_OK);
    ASSERT_EQ(ZemtTagGetValues(entries.get(), k, ZEMT_TYPE_LONG, 1, &n), ZEMT_OK);
    EXPECT_EQ(offset, k == 0 ? 0 : 8 + k * 16);
    EXPECT_EQ(n, k == 0 ? 0 : k % 40 + 1);
  }
  uint32_t past = 0;
  // This index equals the count, so it is the first one that cannot be read.
  EXPECT_NE(ZemtTagGetValues(offsets.get(), kPages + 1, ZEMT_TYPE_LONG, 1, &past), ZEMT_OK);
}

}  // namespace
