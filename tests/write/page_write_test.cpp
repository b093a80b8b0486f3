// Placing a new page's strips in the file: the even start, the room reserved
// for the directory, contiguous later strips, empty strips, the 2 GB limit
// and failing writes.
#include <gtest/gtest.h>

#include "fixtures/param_names.h"
#include "frame/position.h"
#include "page/write.h"
#include "write_fixture.h"

namespace {

using fixtures::ByteOrder;

// One page of 4 rows of 16 bytes; `extra` bytes of junk after it make the
// file end where the test wants.
std::vector<uint8_t> OnePageDocument(ByteOrder order, size_t extra, std::vector<uint8_t> *strip) {
  fixtures::TiffBuilder b(order);
  *strip = Pattern(64, 9);
  b.AddStripPage({*strip}, fixtures::BasicImageTags(16, 4, 8, 1, 4));
  std::vector<uint8_t> bytes = b.Build();
  bytes.insert(bytes.end(), extra, 0xEE);
  return bytes;
}

struct StartCase {
  const char *name;
  size_t extra;  // bytes after the built document
  bool ifdBeforeData;
  ByteOrder order;
};

class FirstStrip : public WriteTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(FirstStrip, StartsEvenBehindTheReserve) {
  const StartCase &c = GetParam();
  std::vector<uint8_t> page1;
  std::vector<uint8_t> before = OnePageDocument(c.order, c.extra, &page1);
  OpenDocument(before, c.ifdBeforeData);
  const uint32_t end = static_cast<uint32_t>(before.size());
  const uint32_t start = end + (end & 1u);
  const uint32_t first = start + (c.ifdBeforeData ? 512 : 0);

  TiffPage *page = OpenPage(2, kPageModeInsert);
  ASSERT_NE(page, nullptr);
  SetLong(page, tiff::kTagImageWidth, 16);
  SetLong(page, tiff::kTagBitsPerSample, 8);
  const std::vector<uint8_t> data = Pattern(48, 3);
  ASSERT_EQ(ZemTiffPageWrite(page, data.data(), 48), 48);
  EXPECT_EQ(Values(Tag(page, tiff::kTagStripOffsets)), std::vector<uint32_t>{first});
  std::vector<uint8_t> bytes = Bytes();
  ASSERT_EQ(bytes.size(), first + 48u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + end), before) << "bytes before the page changed";
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + end, bytes.begin() + first), std::vector<uint8_t>(first - end, 0));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + first, bytes.end()), data);
  ASSERT_EQ(ZemTiffPageClose(page), 0);

  const uint32_t dir = Offsets().at(2);
  if (c.ifdBeforeData) {
    EXPECT_EQ(dir, first - 512) << "the directory goes into the reserved room";
    EXPECT_EQ(Bytes().size(), first + 48u) << "a directory in the reserve does not grow the file";
  } else {
    EXPECT_EQ(dir, first + 48) << "the directory follows the data, on an even offset";
  }
  ExpectLibtiffPages(SaveForLibtiff(), {{page1}, {data}});
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstStrip,
                         ::testing::Values(StartCase{"even_reserve_intel", 0, true, ByteOrder::Little},
                                           StartCase{"odd_reserve_intel", 1, true, ByteOrder::Little},
                                           StartCase{"even_noreserve_motorola", 0, false, ByteOrder::Big},
                                           StartCase{"odd_noreserve_motorola", 3, false, ByteOrder::Big},
                                           StartCase{"odd_reserve_motorola", 1, true, ByteOrder::Big}),
                         fixtures::ParamName());

// Later strips follow the previous one without alignment or gap; a call of
// length 0 ends a strip and the close records the one still open.
struct ReserveCase {
  const char *name;
  bool reserve;
};

class ContiguousTest : public WriteTest, public ::testing::WithParamInterface<ReserveCase> {};

TEST_P(ContiguousTest, LaterStripsAreContiguous) {
  const bool reserve = GetParam().reserve;
  NewDocument(false, reserve);
  TiffPage *page = OpenPage(1, kPageModeInsert);
  ASSERT_NE(page, nullptr);
  SetLong(page, tiff::kTagImageWidth, 1);
  SetLong(page, tiff::kTagBitsPerSample, 8);
  // 51 rows of one byte per strip: the second strip starts at an odd offset.
  const std::vector<uint8_t> a = Pattern(51, 1), b = Pattern(51, 2), c = Pattern(7, 3);
  ASSERT_EQ(ZemTiffPageWrite(page, a.data(), 30), 30);
  ASSERT_EQ(ZemTiffPageWrite(page, a.data() + 30, 21), 21);
  ASSERT_EQ(ZemTiffPageWrite(page, nullptr, 0), 0);
  ASSERT_EQ(ZemTiffPageWrite(page, b.data(), 51), 51);
  ASSERT_EQ(ZemTiffPageWrite(page, nullptr, 0), 0);
  ASSERT_EQ(ZemTiffPageWrite(page, c.data(), 7), 7);
  const uint32_t s = reserve ? 8 + 512 : 8;
  EXPECT_EQ(Values(Tag(page, tiff::kTagStripOffsets)), (std::vector<uint32_t>{s, s + 51, s + 102}));
  EXPECT_EQ(Values(Tag(page, tiff::kTagStripByteCounts)), (std::vector<uint32_t>{51, 51}));
  SetLong(page, tiff::kTagRowsPerStrip, 51);
  ASSERT_EQ(ZemTiffPageClose(page), 0);
  ExpectLibtiffPages(SaveForLibtiff(), {{a, b, c}});
}

INSTANTIATE_TEST_SUITE_P(Cases, ContiguousTest,
                         ::testing::Values(ReserveCase{"no_reserve", false}, ReserveCase{"reserve", true}),
                         fixtures::ParamName());

// A call of length 0 before any data ends an empty first strip without
// touching the file: offset 0, count 0. The data that follow still start
// behind the reserve.
TEST_F(WriteTest, EmptyStripBeforeData) {
  NewDocument(false, true);
  TiffPage *page = OpenPage(1, kPageModeInsert);
  ASSERT_NE(page, nullptr);
  const int writes = memio::Count(memio::Op::Write);
  ASSERT_EQ(ZemTiffPageWrite(page, nullptr, 0), 0);
  EXPECT_EQ(memio::Count(memio::Op::Write), writes);
  EXPECT_EQ(Bytes().size(), 8u);
  EXPECT_EQ(page->stripIndex, 1);
  EXPECT_EQ(Values(Tag(page, tiff::kTagStripByteCounts)), std::vector<uint32_t>{0});
  EXPECT_EQ(Values(Tag(page, tiff::kTagStripOffsets)), std::vector<uint32_t>{0});

  const std::vector<uint8_t> data = Pattern(30, 5);
  ASSERT_EQ(ZemTiffPageWrite(page, data.data(), 30), 30);
  EXPECT_EQ(Values(Tag(page, tiff::kTagStripOffsets)), (std::vector<uint32_t>{0, 520}))
      << "the empty strip stays at offset 0";
  ASSERT_EQ(ZemTiffPageClose(page), 0);
  EXPECT_EQ(Offsets().at(1), 8u);
  EXPECT_EQ(Bytes().size(), 550u);
}

struct LimitCase {
  const char *name;
  uint32_t count;
  int32_t result;
  int32_t error;
};

class LimitTest : public WriteTest, public ::testing::WithParamInterface<LimitCase> {};

// A file ending 11 bytes short of 2^31: the pad byte and 9 data bytes end it
// exactly at 2^31 - 1; one byte more crosses the limit.
TEST_P(LimitTest, TwoGigabyteLimit) {
  const LimitCase &c = GetParam();
  memio::SetLarge(4096);
  NewDocument(false, false);
  const uint8_t one = 0;
  ASSERT_EQ(doc_seek(doc, 0x7FFFFFFFu - 11), 0);
  ASSERT_GE(WriteAll(doc, &one, 1), 0);
  TiffPage *page = OpenPage(1, kPageModeInsert);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->dataPos, 0x7FFFFFFFu - 10) << "the file ends at an odd offset";
  const std::vector<uint8_t> data(16, 1);
  doc->lastError = 0;
  EXPECT_EQ(ZemTiffPageWrite(page, data.data(), c.count), c.result);
  EXPECT_EQ(doc->lastError, c.error);
  if (c.result > 0) {
    EXPECT_EQ(memio::Size(kDocName), 0x7FFFFFFFu);
    EXPECT_EQ(page->pageBytes, c.count);
  } else {
    EXPECT_EQ(page->pageBytes, 0u) << "a failed write counts nothing";
    EXPECT_EQ(doc->filePos, -1);
  }
  // No room is left for a directory: the close fails and still frees the page.
  EXPECT_LT(ZemTiffPageClose(page), 0);
  EXPECT_EQ(doc->openPages.next, &doc->openPages);
}

INSTANTIATE_TEST_SUITE_P(Cases, LimitTest,
                         ::testing::Values(LimitCase{"ends_at_the_limit", 9, 9, 0},
                                           LimitCase{"crosses_the_limit", 10, -1, kErr2GBLimit}),
                         fixtures::ParamName());

// Counts of 2^31 or more go out in 32768-byte pieces until the rest is below
// 2^31; the position check fails the write once it passes 2^31 - 1.
TEST_F(WriteTest, HugeCountGoesInPieces) {
  memio::SetLarge(0);  // nothing is stored, so no byte past the buffer is read
  NewDocument(false, false);
  std::vector<uint8_t> buffer(32768 + 64, 2);
  ASSERT_EQ(doc_seek(doc, 8), 0);
  memio::ResetCounts();
  EXPECT_EQ(WriteAll(doc, buffer.data(), 0x80000005u), kErr2GBLimit);
  EXPECT_EQ(memio::Count(memio::Op::Write), 2);
  EXPECT_EQ(doc->filePos, -1);
}

// A write that fails leaves the page open; closing it still frees it. A
// page whose data did not all reach the file is never linked: its close
// fails with the write's code, whether or not its directory could be
// written.
struct FailedWriteCase {
  const char *name;
  int failWrite;  // the n-th write from the first data call on fails
  bool sticky;
  int32_t closeResult;
  int pages;
};

class FailedWriteTest : public WriteTest, public ::testing::WithParamInterface<FailedWriteCase> {};

TEST_P(FailedWriteTest, FailedWritesAndClose) {
  const FailedWriteCase &c = GetParam();
  NewDocument(false, false);
  TiffPage *page = OpenPage(1, kPageModeInsert);
  ASSERT_NE(page, nullptr);
  const std::vector<uint8_t> data = Pattern(20, 1);
  memio::Fail(memio::Op::Write, c.failWrite, kErrDiskFull, c.sticky);
  EXPECT_EQ(ZemTiffPageWrite(page, data.data(), 20), -1);
  EXPECT_EQ(doc->lastError, kErrDiskFull);
  EXPECT_EQ(page->pageBytes, 0u);
  EXPECT_EQ(ZemTiffPageClose(page), c.closeResult);
  EXPECT_EQ(doc->openPages.next, &doc->openPages) << "the page left the ring";
  memio::ClearFaults();
  EXPECT_EQ(ZemTiffDocPageCount(doc), c.pages);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedWriteTest,
                         ::testing::Values(FailedWriteCase{"data write fails once", 1, false, kErrDiskFull, 0},
                                           FailedWriteCase{"every write fails", 1, true, kErrDiskFull, 0}),
                         fixtures::ParamName());

}  // namespace
