/*
 * Drives tags and tag lists through the C interface and checks the state they carry between calls:
 * the flag word, the count, a whole number held for a tag, the snapshot copy and list membership.
 * Tests mostly build a tag with make_tag, change it, then read it back with flags_of, count_of or
 * longs_of, so a setter is judged by what the getters report. Where order matters, as with a
 * snapshot taken before the change it should undo, the steps are asserted so that a failed one
 * ends the test. List tests create raw tags instead, because the list takes them over.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tag_handles.h"

namespace {

// The status is dropped; starting at 0 gives a defined result even if the call writes nothing.
uint32_t flags_of(ZemtTag *tag) {
  uint32_t f = 0;
  ZemtTagGetFlags(tag, &f);
  return f;
}

uint32_t count_of(ZemtTag *tag) {
  uint32_t n = 0;
  ZemtTagGetCount(tag, &n);
  return n;
}

// A case runs on a fresh tag, so the changed flag cannot carry over from the case before.
TEST(Flags, ChangingCallsSetFlagFourOthersDoNot) {
  const uint32_t word = 2;
  struct Case {
    const char *name;
    std::function<int32_t(ZemtTag *)> call;
    bool changes;
  };
  // A new LONG tag holds one value, 0, so index 1 appends and index 5 would leave a gap. The
  // refused case turns its status round: a refusal becomes 0 and passes the ASSERT in the loop, a
  // write that went through becomes -1 and fails it. The lambdas hold `word` by reference, which
  // works because it is declared before the array and outlives it.
  const Case cases[] = {
      {"SetValues", [&](ZemtTag *t) { return ZemtTagSetValues(t, 0, ZEMT_TYPE_LONG, 1, &word); }, true},
      {"SetValues appending", [&](ZemtTag *t) { return ZemtTagSetValues(t, 1, ZEMT_TYPE_LONG, 1, &word); }, true},
      {"SetLong", [](ZemtTag *t) { return ZemtTagSetLong(t, 9); }, true},
      {"SetCount", [](ZemtTag *t) { return ZemtTagSetCount(t, 4); }, true},
      {"GetValues",
       [](ZemtTag *t) {
         // Left unset on purpose: the status and the flags are what is checked, not the value.
         uint32_t v;
         return ZemtTagGetValues(t, 0, 0, 1, &v);
       },
       false},
      {"GetLong",
       [](ZemtTag *t) {
         uint32_t v;
         return ZemtTagGetLong(t, &v);
       },
       false},
      {"Snapshot", [](ZemtTag *t) { return ZemtTagSnapshot(t); }, false},
      {"refused SetValues", [&](ZemtTag *t) { return ZemtTagSetValues(t, 5, ZEMT_TYPE_LONG, 1, &word) == 0 ? -1 : 0; },
       false},
  };
  for (const Case &c : cases) {
    // Two flags are set beforehand so that a call which overwrites the word, rather than adding
    // its bit, is noticed.
    TagPtr tag = make_tag(ZEMT_TYPE_LONG, 273, ZEMT_FLAG_WRITE | ZEMT_FLAG_FROM_FILE);
    ASSERT_EQ(c.call(tag.get()), ZEMT_OK) << c.name;
    // The whole word is compared, so a lost flag fails as surely as an extra one.
    const uint32_t expected = ZEMT_FLAG_WRITE | ZEMT_FLAG_FROM_FILE | (c.changes ? ZEMT_FLAG_CHANGED : 0);
    EXPECT_EQ(flags_of(tag.get()), expected) << c.name;
  }
}

// The tag starts with five bits set. An exact match with the one new flag rules out merging, and
// also shows that setting flags does not mark the tag as changed.
TEST(Flags, SetFlagsReplacesTheWord) {
  TagPtr tag = make_tag(ZEMT_TYPE_SHORT, 259, 0x1F);
  ASSERT_EQ(ZemtTagSetFlags(tag.get(), ZEMT_FLAG_IN_FILE), ZEMT_OK);
  EXPECT_EQ(flags_of(tag.get()), uint32_t{ZEMT_FLAG_IN_FILE});
}

TEST(Long, SetLongGivesExactlyOneValueInTagType) {
  struct Case {
    uint32_t type;
    uint32_t value;
    // The bytes of exactly one value in the tag's own type, such as eight for 300 as the RATIONAL
    // 300/1.
    Bytes own;
  };
  const Case cases[] = {
      {ZEMT_TYPE_SHORT, 7, u16({7})},    {ZEMT_TYPE_RATIONAL, 300, rat(300, 1)}, {ZEMT_TYPE_BYTE, 0x1FF, u8({0xFF})},
      {ZEMT_TYPE_DOUBLE, 5, f64({5.0})}, {ZEMT_TYPE_ASCII, 'x', u8({'x'})},
  };
  for (const Case &c : cases) {
    TagPtr tag = make_tag(c.type);
    // Raised to 5 first, so that the count of 1 below must come from ZemtTagSetLong.
    ASSERT_EQ(ZemtTagSetCount(tag.get(), 5), ZEMT_OK);
    ASSERT_EQ(ZemtTagSetLong(tag.get(), c.value), ZEMT_OK);
    EXPECT_EQ(count_of(tag.get()), 1u) << c.type;
    // The expected bytes also size the read buffer. Type 0 reads in the tag's own type, so a row
    // with too few bytes would let the read run past the end.
    Bytes own(c.own.size());
    ASSERT_EQ(ZemtTagGetValues(tag.get(), 0, 0, 1, own.data()), ZEMT_OK);
    EXPECT_EQ(own, c.own) << c.type;
  }
}

// Tags whose data stay in the file hold the data's 32-bit offset as their
// single value, whatever their own type.
TEST(Long, OffsetOfDataInFileSurvivesNarrowTypes) {
  // None of the listed standard types can hold 0x7FFFF123. It needs 31 bits, which even FLOAT,
  // with its 24-bit significand, would round.
  const uint32_t narrow[] = {
      ZEMT_TYPE_BYTE, ZEMT_TYPE_ASCII, ZEMT_TYPE_SHORT, ZEMT_TYPE_SBYTE, ZEMT_TYPE_SSHORT, ZEMT_TYPE_FLOAT, 42};
  for (uint32_t type : narrow) {
    TagPtr tag = make_tag(type, 0x8001, 3);
    ASSERT_EQ(ZemtTagSetLong(tag.get(), 0x7FFFF123), ZEMT_OK);
    // ZemtTagSetFlags replaces the word, so the present flags are read and merged in.
    ASSERT_EQ(ZemtTagSetFlags(tag.get(), flags_of(tag.get()) | ZEMT_FLAG_IN_FILE), ZEMT_OK);
    // Must follow ZemtTagSetLong, which puts the count back to 1.
    ASSERT_EQ(ZemtTagSetCount(tag.get(), 2'000'000), ZEMT_OK);
    uint32_t offset = 0, first = 0;
    ASSERT_EQ(ZemtTagGetLong(tag.get(), &offset), ZEMT_OK);
    // The second way to read the number: asking for value 0 as a LONG must not narrow it through
    // the tag's type either, which for a BYTE would leave 0x23.
    ASSERT_EQ(ZemtTagGetValues(tag.get(), 0, ZEMT_TYPE_LONG, 1, &first), ZEMT_OK);
    EXPECT_EQ(offset, 0x7FFFF123u) << type;
    EXPECT_EQ(first, 0x7FFFF123u) << type;
  }
  // Once value 0 is written again, it is that value that reads back.
  TagPtr tag = make_tag(ZEMT_TYPE_BYTE);
  // 0x1234 does not fit a BYTE, so the tag holds it whole. Writing 9 to value 0 has to end that,
  // or ZemtTagGetLong would still return 0x1234.
  ASSERT_EQ(ZemtTagSetLong(tag.get(), 0x1234), ZEMT_OK);
  const uint8_t nine = 9;
  ASSERT_EQ(ZemtTagSetValues(tag.get(), 0, ZEMT_TYPE_BYTE, 1, &nine), ZEMT_OK);
  uint32_t v = 0;
  ASSERT_EQ(ZemtTagGetLong(tag.get(), &v), ZEMT_OK);
  EXPECT_EQ(v, 9u);
}

TEST(Long, GetLongConvertsAndFailsOnEmptyTag) {
  TagPtr resolution = make_tag(ZEMT_TYPE_RATIONAL, 282);
  // Numerator 600 over denominator 2: ZemtTagGetLong has to divide and give 300, not return the
  // numerator.
  const Bytes r = rat(600, 2);
  ASSERT_EQ(ZemtTagSetValues(resolution.get(), 0, 0, 1, r.data()), ZEMT_OK);
  uint32_t v = 0;
  ASSERT_EQ(ZemtTagGetLong(resolution.get(), &v), ZEMT_OK);
  EXPECT_EQ(v, 300u);

  TagPtr empty = make_tag(ZEMT_TYPE_BYTE, 347);
  ASSERT_EQ(ZemtTagSetCount(empty.get(), 0), ZEMT_OK);
  // A value other than 0, so the check below proves that the failing call itself writes 0.
  v = 55;
  EXPECT_NE(ZemtTagGetLong(empty.get(), &v), ZEMT_OK);
  EXPECT_EQ(v, 0u);
}

TEST(Snapshot, RollbackRestoresValuesAndCount) {
  TagPtr tag = make_tag(ZEMT_TYPE_LONG, 0x902);
  const Bytes start = u32({0, 8, 400});
  ASSERT_EQ(ZemtTagSetValues(tag.get(), 0, ZEMT_TYPE_LONG, 3, start.data()), ZEMT_OK);
  ASSERT_EQ(ZemtTagSnapshot(tag.get()), ZEMT_OK);
  const uint32_t moved = 999;
  // Overwrites the middle value; the next call appends a fourth. The tag then holds 0, 999, 400,
  // 999, and the rollback has to undo both the value and the count.
  ASSERT_EQ(ZemtTagSetValues(tag.get(), 1, ZEMT_TYPE_LONG, 1, &moved), ZEMT_OK);
  ASSERT_EQ(ZemtTagSetValues(tag.get(), 3, ZEMT_TYPE_LONG, 1, &moved), ZEMT_OK);
  ASSERT_EQ(ZemtTagRollback(tag.get()), ZEMT_OK);
  EXPECT_EQ(longs_of(tag.get()), (std::vector<uint32_t>{0, 8, 400}));
  EXPECT_NE(ZemtTagRollback(tag.get()), ZEMT_OK) << "the copy is used up by a rollback";

  // A new snapshot is needed because the rollback used up the first. Emptying the tag then shows
  // that the copy holds the values themselves and not just their count.
  ASSERT_EQ(ZemtTagSnapshot(tag.get()), ZEMT_OK);
  ASSERT_EQ(ZemtTagSetCount(tag.get(), 0), ZEMT_OK);
  ASSERT_EQ(ZemtTagRollback(tag.get()), ZEMT_OK);
  EXPECT_EQ(longs_of(tag.get()), (std::vector<uint32_t>{0, 8, 400}));
}

TEST(Snapshot, CommitKeepsChangesAndDropsCopy) {
  TagPtr tag = make_tag(ZEMT_TYPE_SHORT);
  // With no snapshot taken, both rollback and commit are refused.
  EXPECT_NE(ZemtTagRollback(tag.get()), ZEMT_OK);
  EXPECT_NE(ZemtTagCommit(tag.get()), ZEMT_OK);
  ASSERT_EQ(ZemtTagSnapshot(tag.get()), ZEMT_OK);
  ASSERT_EQ(ZemtTagSetLong(tag.get(), 12), ZEMT_OK);
  ASSERT_EQ(ZemtTagCommit(tag.get()), ZEMT_OK);
  // The refusal shows that commit dropped the copy, while the 12 written after the snapshot stays.
  EXPECT_NE(ZemtTagRollback(tag.get()), ZEMT_OK);
  EXPECT_EQ(longs_of(tag.get()), (std::vector<uint32_t>{12}));
}

TEST(Snapshot, KeepsHugeCountAndWholeOffset) {
  TagPtr tag = make_tag(ZEMT_TYPE_SHORT);
  ASSERT_EQ(ZemtTagSetLong(tag.get(), 0x00ABCDEF), ZEMT_OK);
  // Larger than a signed 32-bit number can hold, and far more than the one value given: as SHORTs
  // it would be 6,000,000,000 bytes. Snapshot and rollback must carry the count without needing
  // that much data.
  ASSERT_EQ(ZemtTagSetCount(tag.get(), 3'000'000'000u), ZEMT_OK);
  ASSERT_EQ(ZemtTagSnapshot(tag.get()), ZEMT_OK);
  // Replaces the offset and sets the count to 1, so both have to come back from the copy.
  ASSERT_EQ(ZemtTagSetLong(tag.get(), 1), ZEMT_OK);
  ASSERT_EQ(ZemtTagRollback(tag.get()), ZEMT_OK);
  uint32_t offset = 0;
  ASSERT_EQ(ZemtTagGetLong(tag.get(), &offset), ZEMT_OK);
  EXPECT_EQ(offset, 0x00ABCDEFu);
  EXPECT_EQ(count_of(tag.get()), 3'000'000'000u);
}

TEST(Lists, KeepOrderAndFindTheFirst) {
  TagListPtr list = make_list();
  ASSERT_TRUE(list);
  EXPECT_EQ(ZemtTagListCount(list.get()), 0);
  // Two tags share the id 0x1008 but differ in type, so the search below can show that it returns
  // the one added first.
  ZemtTag *added[3] = {ZemtTagNew(0x1008, ZEMT_TYPE_ASCII, 0), ZemtTagNew(0x907, ZEMT_TYPE_LONG, 0),
                       ZemtTagNew(0x1008, ZEMT_TYPE_SHORT, 0)};
  for (ZemtTag *tag : added) ASSERT_EQ(ZemtTagListAdd(list.get(), tag), ZEMT_OK);
  ASSERT_EQ(ZemtTagListCount(list.get()), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ZemtTagListGetAt(list.get(), i), added[i]) << i;
  // One step outside either end gives null, not an error code, since the function returns a
  // pointer.
  EXPECT_EQ(ZemtTagListGetAt(list.get(), -1), nullptr);
  EXPECT_EQ(ZemtTagListGetAt(list.get(), 3), nullptr);
  EXPECT_EQ(ZemtTagListFind(list.get(), 0x1008), added[0]);
  EXPECT_EQ(ZemtTagListFind(list.get(), 0x907), added[1]);
  EXPECT_EQ(ZemtTagListFind(list.get(), 0x919), nullptr);
}

TEST(Lists, TagHasOneOwner) {
  TagListPtr first = make_list();
  TagListPtr second = make_list();
  // Kept as a raw pointer, not a TagPtr, because the list becomes its owner on the next line.
  ZemtTag *tag = ZemtTagNew(256, ZEMT_TYPE_SHORT, 0);
  ASSERT_EQ(ZemtTagListAdd(first.get(), tag), ZEMT_OK);
  EXPECT_NE(ZemtTagListAdd(first.get(), tag), ZEMT_OK);
  EXPECT_NE(ZemtTagListAdd(second.get(), tag), ZEMT_OK);
  EXPECT_NE(ZemtTagFree(tag), ZEMT_OK) << "a listed tag belongs to its list";
  // The refused calls must also leave both lists as they were.
  EXPECT_EQ(ZemtTagListCount(first.get()), 1);
  EXPECT_EQ(ZemtTagListCount(second.get()), 0);
}

TEST(NullArguments, FailAndChangeNothing) {
  TagPtr tag = make_tag(ZEMT_TYPE_LONG);
  uint32_t out = 0;
  uint32_t buf[2] = {};
  // The entries share `tag`, `out` and `buf` by reference and must all return ZEMT_E_NULL, not
  // just some error. ZemtTagListCount reports it in place of a count.
  const std::function<int32_t()> calls[] = {
      [] { return ZemtTagListNew(nullptr); },
      [] { return ZemtTagListFree(nullptr); },
      [&] { return ZemtTagListAdd(nullptr, tag.get()); },
      [] {
        // The list lives until the lambda returns, after the status has been taken.
        TagListPtr l = make_list();
        return ZemtTagListAdd(l.get(), nullptr);
      },
      [] { return ZemtTagListCount(nullptr); },
      [] { return ZemtTagFree(nullptr); },
      [&] { return ZemtTagGetId(nullptr, &out); },
      [&] { return ZemtTagGetType(nullptr, &out); },
      [&] { return ZemtTagGetFlags(nullptr, &out); },
      [] { return ZemtTagSetFlags(nullptr, 1); },
      [&] { return ZemtTagGetCount(nullptr, &out); },
      [&] { return ZemtTagGetCount(tag.get(), nullptr); },
      [] { return ZemtTagSetCount(nullptr, 1); },
      [&] { return ZemtTagGetValues(nullptr, 0, 0, 1, buf); },
      [&] { return ZemtTagGetValues(tag.get(), 0, 0, 1, nullptr); },
      [&] { return ZemtTagSetValues(nullptr, 0, 0, 1, buf); },
      [&] { return ZemtTagSetValues(tag.get(), 0, 0, 1, nullptr); },
      [&] { return ZemtTagGetLong(nullptr, &out); },
      [&] { return ZemtTagGetLong(tag.get(), nullptr); },
      [] { return ZemtTagSetLong(nullptr, 1); },
      [] { return ZemtTagSnapshot(nullptr); },
      [] { return ZemtTagRollback(nullptr); },
      [] { return ZemtTagCommit(nullptr); },
      [&] { return ZemtTagUnicodeGetCount(nullptr, &out); },
      [&] { return ZemtTagUnicodeGetCount(tag.get(), nullptr); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](), ZEMT_E_NULL) << "call " << i;
  EXPECT_EQ(ZemtTagListFind(nullptr, 1), nullptr);
  EXPECT_EQ(ZemtTagListGetAt(nullptr, 0), nullptr);
  // The same tag went through the calls with a null buffer or result pointer, so unchanged flags
  // and its initial single 0 show that none of them touched it.
  EXPECT_EQ(flags_of(tag.get()), 0u);
  EXPECT_EQ(longs_of(tag.get()), (std::vector<uint32_t>{0}));
}

}  // namespace
