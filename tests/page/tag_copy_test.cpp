// Tag data whatever page open did with them, and the copy of a page's tags
// into another tag list: values held in memory, data left in the file
// (arriving in host order from either byte order), tags the destination
// already has, and the failures that stop a copy.
#include <algorithm>
#include <cstring>

#include "frame/position.h"
#include "page/field_types.h"
#include "page/tag_copy.h"
#include "page_fixture.h"
#include "support/byte_order.h"
#include "support/tiff_vocabulary.h"

namespace {

using fixtures::ByteOrder;
using fixtures::Entry;

// Data larger than this stay in the file at open.
constexpr uint32_t kSmallDataLimit = 16;
constexpr uint16_t kPrivateTag = 40000;

// Frees the list through the engine's own call. A failing ASSERT leaves a test body early, and the
// smart pointer still frees the list then.
struct ListDeleter {
  void operator()(ZemtTagList *list) const { ZemtTagListFree(list); }
};
using ListPtr = std::unique_ptr<ZemtTagList, ListDeleter>;

// EXPECT is used because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one. If `list` is still null after a failure, the caller gets an empty
// ListPtr, for which the deleter does not run.
ListPtr NewList() {
  ZemtTagList *list = nullptr;
  EXPECT_EQ(ZemtTagListNew(&list), 0);
  return ListPtr(list);
}

Entry TypedEntry(uint16_t tag, uint16_t type, std::vector<uint32_t> values) {
  Entry e;
  e.tag = tag;
  e.type = type;
  e.count = static_cast<uint32_t>(values.size());
  if (type == fixtures::kRational || type == fixtures::kSRational || type == fixtures::kDouble) e.count /= 2;
  e.values = std::move(values);
  return e;
}

// Each step raises all four bytes by one as long as none carries: from 0x11223344 the next value
// is 0x12233445. A first value made of four different bytes lets a value read in the wrong byte
// order show up as a wrong number.
std::vector<uint32_t> Counting(uint32_t n, uint32_t first) {
  std::vector<uint32_t> values(n);
  for (uint32_t i = 0; i < n; ++i) values[i] = first + i * 0x01010101u;
  return values;
}

class TagCopy : public PageTest {
 protected:
  // A one-strip page with `extra` entries; data above `limit` bytes stay in
  // the file.
  PagePtr OpenPageWith(ByteOrder order, std::vector<Entry> extra, uint32_t limit = kSmallDataLimit) {
    fixtures::TiffBuilder b(order);
    extra.push_back(fixtures::Long(tiff::kTagImageWidth, {8}));
    b.AddStripPage({Pattern(8, 1)}, std::move(extra));
    OpenDocument(b.Build());
    // Has to come before the page opens, because page open compares each tag's data with this
    // limit to decide whether to load them or leave them in the file.
    EXPECT_EQ(ZemtTagSetLong(Prop(kPropTagDataLimit), limit), 0);
    return Open(1, kPageModeRaw);
  }
  ZemtTag *Find(ZemtTagList *list, uint32_t id) { return ZemtTagListFind(list, id); }

  // A page with `entry` opened into *page, and its tag, whose data must
  // have stayed in the file; null when the page did not open.
  ZemtTag *OpenWithDataInFile(ByteOrder order, const Entry &entry, PagePtr *page) {
    *page = OpenPageWith(order, {entry});
    // Stops before Tag is handed a null page; the caller's ASSERT on the returned null then ends
    // the test.
    if (*page == nullptr) return nullptr;
    ZemtTag *tag = Tag(page->get(), entry.tag);
    EXPECT_NE(tag_flags(tag) & ZEMT_FLAG_IN_FILE, 0u) << "the data stayed in the file";
    return tag;
  }
};

// For a loaded tag the start and count are in values: start 1 and count 2 over {10, 20, 30} give
// 20 and 30, widened from SHORT to LONG. For data left in the file the same two arguments count
// bytes, as the tests below show.
TEST_F(TagCopy, GetDataOfALoadedTagConvertsToTheTypeAsked) {
  PagePtr page = OpenPageWith(ByteOrder::Little, {fixtures::Short(kPrivateTag, {10, 20, 30})});
  ASSERT_NE(page, nullptr);
  uint32_t values[2] = {};
  EXPECT_EQ(ZemTiffPageGetData(page.get(), Tag(page.get(), kPrivateTag), 1, ZEMT_TYPE_LONG, 2, values), 0);
  EXPECT_EQ(values[0], 20u);
  EXPECT_EQ(values[1], 30u);
  EXPECT_NE(ZemTiffPageGetData(page.get(), Tag(page.get(), kPrivateTag), 3, ZEMT_TYPE_LONG, 1, values), 0)
      << "past the last value";
}

// A byte range of data left in the file, handed out in host order: an Intel
// file's bytes untouched, a Motorola file's values reversed unit by unit. A
// range that cuts a value is read to the value's ends, so the position
// stops behind the last value it touches.
struct GetDataRange {
  const char *name;
  ByteOrder order;
  Entry entry;
  // Both count bytes from the data's offset. Over LONGs, {10, 4} takes the last two bytes of the
  // value at index 2 and the first two of the one at index 3.
  uint32_t first, count;
  // Depends on the unit that is swapped. For bytes 10 to 13 of LONGs it is 14 in an Intel file,
  // but 16 in a Motorola file, where the second LONG is read to its end. A RATIONAL is two units
  // of four bytes, so bytes 4 to 11 end at 12 and not at 16.
  uint32_t positionAfter;  // past the data's offset
};

const GetDataRange kGetDataRanges[] = {
    {"intel_long_inside_two_values", ByteOrder::Little, fixtures::Long(kPrivateTag, Counting(8, 0x11223344)), 10, 4,
     14},
    {"motorola_long_inside_two_values", ByteOrder::Big, fixtures::Long(kPrivateTag, Counting(8, 0x11223344)), 10, 4,
     16},
    {"motorola_long_whole_values", ByteOrder::Big, fixtures::Long(kPrivateTag, Counting(8, 0x11223344)), 8, 8, 16},
    {"motorola_short_odd_start", ByteOrder::Big, fixtures::Short(kPrivateTag, {1, 0x0102, 3, 0xFFFE, 5, 6, 7, 8, 9}), 3,
     6, 10},
    {"motorola_rational_halves", ByteOrder::Big, fixtures::Rational(kPrivateTag, Counting(8, 0x0A0B0C0D)), 4, 8, 12},
    {"motorola_double_cut_both_ends", ByteOrder::Big,
     TypedEntry(kPrivateTag, fixtures::kDouble, Counting(6, 0x40090000)), 3, 10, 16},
    {"motorola_bytes_untouched", ByteOrder::Big, fixtures::Byte(kPrivateTag, Counting(20, 1)), 3, 5, 8},
    // Six LONGs and eight bytes more behind them.
    {"motorola_long_running_past_the_values", ByteOrder::Big,
     fixtures::Raw(kPrivateTag, fixtures::kLong, 6, Pattern(32, 0x10)), 20, 8, 28},
};

class GetDataInFile : public TagCopy, public ::testing::WithParamInterface<GetDataRange> {};

// Works out the expected bytes independently of the driver's read: it takes the data from the file
// image, swaps them as whole values and only then cuts out the range. Swapping after the cut would
// go wrong wherever the range starts or ends inside a value.
TEST_P(GetDataInFile, DeliversTheRangeInHostOrder) {
  const GetDataRange &c = GetParam();
  PagePtr page;
  ZemtTag *tag = OpenWithDataInFile(c.order, c.entry, &page);
  ASSERT_NE(tag, nullptr);
  // While the data are in the file, the tag's value is their offset there.
  const uint32_t offset = tag_value(tag, 0);
  const uint64_t values = field_byte_size(c.entry.type, c.entry.count);

  // The file's bytes from the data's offset, its values as numbers in host order.
  const std::vector<uint8_t> file = Bytes();
  ASSERT_LE(offset + c.first + c.count, file.size());
  // Covers both the values, which the swap below walks through, and the range, which may end
  // behind them: six LONGs take 24 bytes, but their range ends at 28, so 28 bytes are copied.
  std::vector<uint8_t> host(file.begin() + offset,
                            file.begin() + offset + std::max<uint64_t>(values, c.first + c.count));
  // Only the values' own bytes are swapped. In the case that runs past them, bytes 24 to 27 are
  // therefore expected in the file's order.
  if (file_order_differs(doc)) field_values_swap(host.data(), c.entry.type, values);

  std::vector<uint8_t> got(c.count);
  EXPECT_EQ(ZemTiffPageGetData(page.get(), tag, c.first, ZEMT_TYPE_BYTE, c.count, got.data()), 0);
  EXPECT_EQ(got, std::vector<uint8_t>(host.begin() + c.first, host.begin() + c.first + c.count));
  EXPECT_EQ(doc->filePos, static_cast<int32_t>(offset + c.positionAfter));
}

INSTANTIATE_TEST_SUITE_P(Cases, GetDataInFile, ::testing::ValuesIn(kGetDataRanges), fixtures::ParamName());

// A host reading a Motorola file's LONGs through a LONG buffer gets its numbers.
TEST_F(TagCopy, GetDataOfMotorolaLongsGivesTheirNumbers) {
  PagePtr page = OpenPageWith(ByteOrder::Big, {fixtures::Long(kPrivateTag, Counting(8, 0x11223344))});
  ASSERT_NE(page, nullptr);
  std::vector<uint32_t> longs(8);
  // The count is 32 because it is in bytes for data left in the file: eight LONGs of four bytes,
  // although the type asked for is LONG.
  ASSERT_EQ(ZemTiffPageGetData(page.get(), Tag(page.get(), kPrivateTag), 0, ZEMT_TYPE_LONG, 32, longs.data()), 0);
  EXPECT_EQ(longs, Counting(8, 0x11223344));
}

struct GetDataFailure {
  const char *name;
  memio::Op failing;  // the memory table's call that fails, or Create for none
  uint32_t first;
  int32_t code;
  // When set, filePos must be -1 after the failure, so that no later access relies on a position
  // that is no longer known. When not set, the position is not checked.
  bool positionLost;
};

// The last two cases fail through the range alone. A start of 1 << 20 lies behind the end of the
// small test file. 0x7FFFFFF0 is 15 below the largest int32_t, so adding a data offset of 16 or
// more passes what a file position can hold.
const GetDataFailure kGetDataFailures[] = {
    {"seek_fails", memio::Op::Seek, 0, kErrSeekFailed, true},
    {"read_fails", memio::Op::Read, 0, kErrReadFailed, true},
    {"range_past_the_end", memio::Op::Create, 1u << 20, kErrShortRead, false},
    {"offset_past_2gb", memio::Op::Create, 0x7FFFFFF0u, kErrSeekFailed, true},
};

class GetDataFails : public TagCopy, public ::testing::WithParamInterface<GetDataFailure> {};

TEST_P(GetDataFails, StoresTheCodeAsTheLastError) {
  const GetDataFailure &c = GetParam();
  PagePtr page = OpenPageWith(ByteOrder::Little, {fixtures::Long(kPrivateTag, Counting(8, 1))});
  ASSERT_NE(page, nullptr);
  // Armed only after the page is open; otherwise the open's own seeks and reads would meet the
  // failure first.
  if (c.failing != memio::Op::Create) memio::Fail(c.failing, 1, c.code);
  doc->filePos = 0;  // the next access must seek
  uint8_t bytes[4] = {};
  EXPECT_EQ(ZemTiffPageGetData(page.get(), Tag(page.get(), kPrivateTag), c.first, 0, 4, bytes), c.code);
  EXPECT_EQ(ZemTiffError(doc), c.code);
  if (c.positionLost) {
    EXPECT_EQ(doc->filePos, -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GetDataFails, ::testing::ValuesIn(kGetDataFailures), fixtures::ParamName());

TEST_F(TagCopy, AnExistingTagKeepsItsTypeAndFlagsAndTakesTheValues) {
  PagePtr page = OpenPageWith(ByteOrder::Little, {});
  ASSERT_NE(page, nullptr);
  ListPtr to = NewList();
  ZemtTag *width = nullptr;
  ASSERT_EQ(tag_add(to.get(), tiff::kTagImageWidth, ZEMT_TYPE_LONG, ZEMT_FLAG_WRITE, &width), 0);
  // Two values against the source's one: a copy that overwrote only the first would leave 99
  // behind, and the comparison with {640} would fail.
  ASSERT_EQ(ZemtTagSetValues(width, 0, ZEMT_TYPE_LONG, 2, std::vector<uint32_t>{2544, 99}.data()), 0);
  ZemtTag *source = Tag(page.get(), tiff::kTagImageWidth);
  ASSERT_EQ(ZemtTagSetValues(source, 0, ZEMT_TYPE_SHORT, 1, std::vector<uint16_t>{640}.data()), 0);
  // ZEMT_FLAG_FROM_FILE is set on the source only, so it would show in the destination's flags if
  // the copy took them over.
  ASSERT_EQ(ZemtTagSetFlags(source, ZEMT_FLAG_WRITE | ZEMT_FLAG_FROM_FILE), 0);

  EXPECT_EQ(CopyTag(source, to.get(), page.get()), 0);
  EXPECT_EQ(ZemtTagListCount(to.get()), 1);
  EXPECT_EQ(tag_type(width), uint32_t{ZEMT_TYPE_LONG});
  // The changed flag is masked out because storing values may set it, which says nothing about
  // whether the tag kept its flags.
  EXPECT_EQ(tag_flags(width) & ~uint32_t{ZEMT_FLAG_CHANGED}, uint32_t{ZEMT_FLAG_WRITE});
  EXPECT_EQ(Values(width), std::vector<uint32_t>{640}) << "exactly the source's values";
}

struct MemoryCopy {
  const char *name;
  Entry entry;
  uint32_t valueType;  // the type values are compared in
};

const MemoryCopy kMemoryCopies[] = {
    {"rational_count_1", fixtures::Rational(tiff::kTagXResolution, {300, 7}), ZEMT_TYPE_RATIONAL},
    {"rational_count_2", fixtures::Rational(kPrivateTag, {1, 2, 3, 4}), ZEMT_TYPE_RATIONAL},
    {"short_array", fixtures::Short(kPrivateTag, {1, 65535, 7}), ZEMT_TYPE_LONG},
    {"ascii_with_two_strings", fixtures::Raw(kPrivateTag, fixtures::kAscii, 6, {'a', 'b', 0, 'c', 'd', 0}),
     ZEMT_TYPE_LONG},
    {"signed_rational", TypedEntry(kPrivateTag, fixtures::kSRational, {0xFFFFFFFEu, 3}), ZEMT_TYPE_SRATIONAL},
    {"double", TypedEntry(kPrivateTag, fixtures::kDouble, {0x54442D18u, 0x400921FBu}), ZEMT_TYPE_DOUBLE},
};

class CopyInMemory : public TagCopy, public ::testing::WithParamInterface<MemoryCopy> {};

TEST_P(CopyInMemory, CreatesTheTagWithTheSourcesTypeFlagsAndValues) {
  const MemoryCopy &c = GetParam();
  PagePtr page = OpenPageWith(ByteOrder::Big, {c.entry});
  ASSERT_NE(page, nullptr);
  ZemtTag *source = Tag(page.get(), c.entry.tag);
  ASSERT_EQ(tag_flags(source) & ZEMT_FLAG_IN_FILE, 0u);
  ListPtr to = NewList();
  ASSERT_EQ(CopyTag(source, to.get(), page.get()), 0);
  ZemtTag *copy = Find(to.get(), c.entry.tag);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(tag_type(copy), tag_type(source));
  EXPECT_EQ(tag_flags(copy) & ~uint32_t{ZEMT_FLAG_CHANGED}, tag_flags(source));
  ASSERT_EQ(tag_count(copy), tag_count(source));
  // Sized for the type compared in, not the tag's own: three SHORTs read as LONG need 12 bytes.
  const size_t size = size_t{tag_count(source)} * ZemtTypeSize(c.valueType);
  std::vector<uint8_t> want(size), got(size);
  ASSERT_EQ(ZemtTagGetValues(source, 0, c.valueType, tag_count(source), want.data()), 0);
  ASSERT_EQ(ZemtTagGetValues(copy, 0, c.valueType, tag_count(copy), got.data()), 0);
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyInMemory, ::testing::ValuesIn(kMemoryCopies), fixtures::ParamName());

// Data left in the file arrive in host order from either byte order, as
// page open delivers the values it loads.
struct FileCopy {
  const char *name;
  ByteOrder order;
  Entry entry;
  uint32_t valueType;
};

const FileCopy kFileCopies[] = {
    {"long_100_motorola", ByteOrder::Big, fixtures::Long(kPrivateTag, Counting(100, 0x01020304)), ZEMT_TYPE_LONG},
    {"long_100_intel", ByteOrder::Little, fixtures::Long(kPrivateTag, Counting(100, 0x01020304)), ZEMT_TYPE_LONG},
    {"short_motorola", ByteOrder::Big, fixtures::Short(kPrivateTag, {1, 2, 0x0102, 0xFFFE, 5, 6, 7, 8, 9}),
     ZEMT_TYPE_LONG},
    {"rational_motorola", ByteOrder::Big, fixtures::Rational(kPrivateTag, Counting(6, 0x0A0B0C0D)), ZEMT_TYPE_RATIONAL},
    {"sshort_motorola", ByteOrder::Big,
     TypedEntry(kPrivateTag, fixtures::kSShort, {0xFFFF, 2, 0x8000, 4, 5, 6, 7, 8, 9}), ZEMT_TYPE_SSHORT},
    {"double_motorola", ByteOrder::Big, TypedEntry(kPrivateTag, fixtures::kDouble, Counting(6, 0x40090000)),
     ZEMT_TYPE_DOUBLE},
    {"bytes_motorola", ByteOrder::Big, fixtures::Byte(kPrivateTag, Counting(20, 1)), ZEMT_TYPE_BYTE},
};

class CopyFromFile : public TagCopy, public ::testing::WithParamInterface<FileCopy> {};

// The copy takes the source's type, count and flags except ZEMT_FLAG_IN_FILE. Keeping that flag
// would make readers take the copied values for a file offset.
TEST_P(CopyFromFile, ArrivesInHostOrderAndHoldsItsValues) {
  const FileCopy &c = GetParam();
  PagePtr page;
  ZemtTag *source = OpenWithDataInFile(c.order, c.entry, &page);
  ASSERT_NE(source, nullptr);
  ListPtr to = NewList();
  ASSERT_EQ(CopyTag(source, to.get(), page.get()), 0);
  ZemtTag *copy = Find(to.get(), kPrivateTag);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(tag_type(copy), uint32_t{c.entry.type});
  EXPECT_EQ(tag_flags(copy) & ZEMT_FLAG_IN_FILE, 0u) << "the copy holds the values";
  EXPECT_NE(tag_flags(copy) & ZEMT_FLAG_FROM_FILE, 0u) << "the source's other flags";
  ASSERT_EQ(tag_count(copy), c.entry.count);

  // The values as a reader of the file takes them, in host order.
  const std::vector<uint8_t> file = Bytes();
  const uint32_t type = c.entry.type;
  std::vector<uint8_t> want(file.begin() + tag_value(source, 0),
                            file.begin() + tag_value(source, 0) + field_byte_size(type, c.entry.count));
  if (file_order_differs(doc)) field_values_swap(want.data(), type, want.size());
  std::vector<uint8_t> got(want.size());
  // Type 0 asks for the values in the tag's own type, so the buffer matches `want` byte for byte.
  ASSERT_EQ(ZemtTagGetValues(copy, 0, 0, c.entry.count, got.data()), 0);
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyFromFile, ::testing::ValuesIn(kFileCopies), fixtures::ParamName());

// The expected numbers are the ones given to the builder and do not pass through field_values_swap
// as in CopyFromFile, so a mistake in that function cannot hide here.
TEST_F(TagCopy, ALongArrayInAMotorolaFileArrivesAsItsNumbers) {
  PagePtr page = OpenPageWith(ByteOrder::Big, {fixtures::Long(kPrivateTag, Counting(100, 0x01020304))});
  ASSERT_NE(page, nullptr);
  ListPtr to = NewList();
  ASSERT_EQ(CopyTag(Tag(page.get(), kPrivateTag), to.get(), page.get()), 0);
  EXPECT_EQ(Values(Find(to.get(), kPrivateTag)), Counting(100, 0x01020304));
}

TEST_F(TagCopy, ACountOfZeroCreatesTheTagWithoutValues) {
  PagePtr page = OpenPageWith(ByteOrder::Little, {});
  ASSERT_NE(page, nullptr);
  ZemtTag *empty = nullptr;
  ASSERT_EQ(tag_add(ZemTiffPageTags(page.get()), kPrivateTag, ZEMT_TYPE_SHORT, ZEMT_FLAG_WRITE, &empty), 0);
  ASSERT_EQ(ZemtTagSetCount(empty, 0), 0);
  ListPtr to = NewList();
  ASSERT_EQ(CopyTag(empty, to.get(), page.get()), 0);
  ASSERT_NE(Find(to.get(), kPrivateTag), nullptr);
  EXPECT_EQ(tag_count(Find(to.get(), kPrivateTag)), 0u);
}

TEST_F(TagCopy, AnEmptyListCopiesNothing) {
  PagePtr page = OpenPageWith(ByteOrder::Little, {});
  ASSERT_NE(page, nullptr);
  ListPtr from = NewList();
  ListPtr to = NewList();
  // The page has a width tag of its own, yet nothing is copied: the third argument decides which
  // tags are taken, and the page does not add any.
  EXPECT_EQ(CopyPageTags(page.get(), to.get(), from.get()), 0);
  EXPECT_EQ(ZemtTagListCount(to.get()), 0);
}

TEST_F(TagCopy, EveryTagOfAPageInListOrder) {
  // Large enough for page open to load everything. Under the usual limit of 16 the nine LONGs, 36
  // bytes, would stay in the file, and the source tag would hold their offset instead of values to
  // compare with.
  const uint32_t everythingLoaded = 1u << 20;
  PagePtr page = OpenPageWith(
      ByteOrder::Big,
      {fixtures::Ascii(tiff::kTagSoftware, "a writer of pages"), fixtures::Long(kPrivateTag, Counting(9, 5))},
      everythingLoaded);
  ASSERT_NE(page, nullptr);
  ListPtr to = NewList();
  ASSERT_EQ(CopyPageTags(page.get(), to.get(), ZemTiffPageTags(page.get())), 0);
  // Ends the test when the lengths differ, so that indexing TagIds with k below stays in range.
  ASSERT_EQ(TagIds(page.get()).size(), static_cast<size_t>(ZemtTagListCount(to.get())));
  for (int32_t k = 0; k < ZemtTagListCount(to.get()); ++k) {
    ZemtTag *copy = ZemtTagListGetAt(to.get(), k);
    EXPECT_EQ(tag_id(copy), TagIds(page.get())[k]);
    EXPECT_EQ(Values(copy), Values(Tag(page.get(), tag_id(copy)))) << tag_id(copy);
  }
}

// A failing read ends the copy at that tag: the tags before it are in the
// destination, those after it are not.
TEST_F(TagCopy, TheFirstFailureStopsTheCopy) {
  fixtures::TiffBuilder b(ByteOrder::Little);
  b.AddStripPage({Pattern(8, 1)}, {fixtures::Long(tiff::kTagImageWidth, {8}), fixtures::Long(kPrivateTag, Counting(40, 1)),
                                   fixtures::Short(kPrivateTag + 1, {3})});
  OpenDocument(b.Build());
  ASSERT_EQ(ZemtTagSetLong(Prop(kPropTagDataLimit), kSmallDataLimit), 0);
  PagePtr page = Open(1, kPageModeRaw);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(tag_flags(Tag(page.get(), kPrivateTag)) & ZEMT_FLAG_IN_FILE, 0u);
  ListPtr to = NewList();
  memio::Fail(memio::Op::Read, 1, kErrReadFailed);
  EXPECT_EQ(CopyPageTags(page.get(), to.get(), ZemTiffPageTags(page.get())), kErrReadFailed);
  EXPECT_NE(Find(to.get(), tiff::kTagImageWidth), nullptr);
  EXPECT_NE(Find(to.get(), kPrivateTag), nullptr) << "a tag created before the failure stays";
  EXPECT_EQ(Find(to.get(), kPrivateTag + 1), nullptr);
}

// A count the file cannot hold was cut at open to the values that lie in
// it: the copy takes those, in one read of their size, and never a block of
// the size claimed.
TEST_F(TagCopy, DataBeyondTheFileAreNotCopied) {
  PagePtr page =
      OpenPageWith(ByteOrder::Little, {fixtures::Dangling(kPrivateTag, fixtures::kDouble, 0xFFFFFFFFu, 8)}, 4);
  ASSERT_NE(page, nullptr);
  ZemtTag *source = Tag(page.get(), kPrivateTag);
  const uint32_t held = (doc->fileEnd - 8) / 8;
  ASSERT_EQ(tag_count(source), held);
  ASSERT_NE(tag_flags(source) & ZEMT_FLAG_IN_FILE, 0u);
  ListPtr to = NewList();
  memio::ResetCounts();
  EXPECT_EQ(CopyTag(source, to.get(), page.get()), 0);
  EXPECT_EQ(tag_count(Find(to.get(), kPrivateTag)), held);
  EXPECT_EQ(memio::Count(memio::Op::Read), 1) << "the values the file holds, in one read";
}

}  // namespace
