// Preparing a new page: its default tags, its page number and the data
// position at the end of the file.
#include <cstring>

#include "page_fixture.h"
#include "support/tiff_vocabulary.h"

namespace {

// Each page has just the two strip entries, one strip of 1 byte at offset 8, right behind the file
// header. No image data are added, as these tests look only at directories and positions.
fixtures::TiffBuilder PagesOf(int n) {
  fixtures::TiffBuilder b;
  for (int i = 0; i < n; ++i)
    b.AddIfd({fixtures::Long(tiff::kTagStripOffsets, {8}), fixtures::Long(tiff::kTagStripByteCounts, {1})});
  return b;
}

TEST_F(PageTest, NewPageHoldsTheDefaultsInOrder) {
  std::vector<uint8_t> bytes = PagesOf(1).Build();
  OpenDocument(bytes);
  PagePtr page = Open(2, kPageModeInsert);
  ASSERT_NE(page, nullptr);

  // The rows follow the order of the tag list, which is compared index by index. An empty `values`
  // means the contents are not compared in the loop: the tag has no values, or is checked below,
  // like 305, or only its type and count are pinned.
  struct Default {
    uint32_t id, type, count;
    std::vector<uint32_t> values;  // RATIONAL as pairs
  } defaults[] = {
      {320, 3, 0, {}},    {279, 4, 0, {}},     {273, 4, 0, {}},     {278, 4, 1, {0}},      {254, 4, 1, {0}},
      {274, 3, 1, {1}},   {256, 4, 1, {2544}}, {257, 4, 1, {0}},    {282, 5, 1, {300, 1}}, {283, 5, 1, {300, 1}},
      {296, 3, 1, {2}},   {277, 3, 1, {1}},    {258, 3, 1, {1}},    {259, 3, 1, {1}},      {262, 3, 1, {0}},
      {0x700, 3, 1, {1}}, {284, 3, 1, {1}},    {266, 3, 1, {1}},    {305, 2, 42, {}},      {292, 3, 1, {0}},
      {293, 3, 1, {0}},   {347, 1, 0, {}},     {530, 3, 2, {2, 2}}, {532, 5, 6, {}},
  };
  ZemtTagList *list = ZemTiffPageTags(page.get());
  // Must stop the test on a mismatch, because the loop indexes `defaults` by the list's count.
  ASSERT_EQ(ZemtTagListCount(list), static_cast<int32_t>(std::size(defaults)));
  for (int32_t i = 0; i < ZemtTagListCount(list); ++i) {
    const Default &d = defaults[i];
    ZemtTag *tag = ZemtTagListGetAt(list, i);
    SCOPED_TRACE(d.id);
    EXPECT_EQ(tag_id(tag), d.id);
    EXPECT_EQ(tag_type(tag), d.type);
    EXPECT_EQ(tag_count(tag), d.count);
    EXPECT_NE(tag_flags(tag) & ZEMT_FLAG_WRITE, 0u);
    if (!d.values.empty()) {
      EXPECT_EQ(Values(tag, d.type), d.values);
    }
  }
  char software[64] = {};
  // The text is 41 characters and a NUL, the count of 42 in the row for tag 305; a text of another
  // length needs both changed.
  ASSERT_EQ(ZemtTagGetValues(Tag(page.get(), tiff::kTagSoftware), 0, ZEMT_TYPE_ASCII, 42, software), 0);
  EXPECT_STREQ(software, "Korvane Inc., ZEMTIFF Version 58.5.0.1038");

  // The page's shortcuts must be the very tags in its list, so the loop compares pointers. A copy
  // would miss values set through the list.
  const std::pair<ZemtTag *, uint32_t> cached[] = {
      {page->stripByteCounts, 279}, {page->stripOffsets, 273},    {page->rowsPerStrip, 278},  {page->imageWidth, 256},
      {page->imageLength, 257},     {page->samplesPerPixel, 277}, {page->bitsPerSample, 258}, {page->compression, 259},
      {page->photometric, 262},     {page->planarConfig, 284},    {page->fillOrder, 266},     {page->t4Options, 292},
      {page->t6Options, 293}};
  for (const auto &[tag, id] : cached) EXPECT_EQ(tag, Tag(page.get(), id)) << id;
  EXPECT_EQ(page->tileByteCounts, nullptr);
  EXPECT_EQ(page->prefixTag, nullptr);

  EXPECT_EQ(page->dataPos, bytes.size());
  EXPECT_EQ(doc->filePos, static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(page->stripIndex, -1);
  EXPECT_EQ(page->segmentBytes, 0);
  EXPECT_EQ(page->mode, uint32_t{kPageModeInsert});
  // No directory was read for a new page, so there is no kept entry array to look into.
  EXPECT_EQ(page->entries, nullptr);
  EXPECT_EQ(doc->openPages.next, &page->link);
}

TEST_F(PageTest, NewPageNumberIsClampedToAnAppend) {
  // The file has three pages, so 4 is the highest number a new page can get: 100 comes down to 4,
  // while 2 stays 2. Each page is released before the next case and leaves the count at three.
  struct Case {
    int32_t asked;
    uint32_t mode;
    int32_t number;
  } cases[] = {{100, kPageModeInsert, 4},
               {4, kPageModeInsert, 4},
               {2, kPageModeInsert, 2},
               {3, kPageModeReplace, 3},
               {1, kPageModeReplace, 1}};
  OpenDocument(PagesOf(3).Build());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.asked);
    PagePtr page = Open(c.asked, c.mode);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->pageNumber, c.number);
  }
  EXPECT_EQ(tag_count(doc->ifdOffsets), 4u) << "the walk went to the end of the chain";
  int32_t rc = 0;
  // Clamping works only from above; numbers below 1 are refused.
  for (int32_t number : {0, -1}) {
    EXPECT_EQ(Open(number, kPageModeInsert, &rc), nullptr);
    EXPECT_EQ(rc, kErrNoSuchPage);
  }
}

TEST_F(PageTest, NewPageInAnEmptyDocumentIsPageOne) {
  ASSERT_EQ(ZemTiffDocOpen(doc), 0) << "creates the document";
  // 8 bytes is the TIFF header alone, so the first page's data start right behind it.
  ASSERT_EQ(doc->fileEnd, 8u);
  for (int32_t asked : {1, 7}) {
    PagePtr page = Open(asked, kPageModeInsert);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->pageNumber, 1);
    EXPECT_EQ(page->dataPos, 8u);
  }
}

TEST_F(PageTest, NewPageAtTheTwoGigabyteMarkFails) {
  OpenDocument(PagesOf(1).Build());
  memio::SetLarge(1u << 20);
  IOFns table = memio::WideTable();
  // One byte written at 0x7FFFFFFF puts the end of the file at 0x80000000, one more than a signed
  // 32-bit position can hold.
  ASSERT_EQ(table.seek(doc->fileHandle, 0x7FFFFFFF, 0), 0x7FFFFFFF);
  ASSERT_EQ(table.write(doc->fileHandle, "x", 1), 1);
  // The seek and the write bypassed the document, so the position it has noted is out of date; -1
  // matches no real offset.
  doc->filePos = -1;

  int32_t rc = 0;
  EXPECT_EQ(Open(2, kPageModeInsert, &rc), nullptr);
  EXPECT_EQ(rc, kErr2GBLimit);
  EXPECT_EQ(ZemTiffError(doc), kErr2GBLimit);
  EXPECT_EQ(doc->openPages.next, &doc->openPages);
}

TEST_F(PageTest, NewPageJustBelowTheMarkOpens) {
  OpenDocument(PagesOf(1).Build());
  memio::SetLarge(1u << 20);
  IOFns table = memio::WideTable();
  // One byte lower than in the test above: the end becomes 0x7FFFFFFF, the highest position that
  // still fits, and the page opens.
  ASSERT_EQ(table.seek(doc->fileHandle, 0x7FFFFFFE, 0), 0x7FFFFFFE);
  ASSERT_EQ(table.write(doc->fileHandle, "x", 1), 1);
  doc->filePos = -1;
  PagePtr page = Open(2, kPageModeInsert);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->dataPos, 0x7FFFFFFFu);
}

TEST_F(PageTest, ResetRewindsOnlyTheCursor) {
  OpenDocument(PagesOf(1).Build());
  PagePtr page = Open(2, kPageModeInsert);
  ASSERT_NE(page, nullptr);
  // Each field gets a value it does not have on a fresh page, so one that the reset skips will
  // show. stripIndex has to go back to -1, where a new page starts, not to 0.
  page->segmentBytes = 5;
  page->pageBytes = 9;
  page->stripIndex = 3;
  page->tileBreak = 1;
  page->jpeg.scanComponents = 3;
  page->jpeg.state = 7;
  const uint32_t dataPos = page->dataPos;
  EXPECT_EQ(ZemTiffPageReset(page.get()), 0);
  EXPECT_EQ(page->segmentBytes, 0);
  EXPECT_EQ(page->pageBytes, 0u);
  EXPECT_EQ(page->stripIndex, -1);
  EXPECT_EQ(page->tileBreak, 0);
  EXPECT_EQ(page->jpeg.scanComponents, 0);
  EXPECT_EQ(page->jpeg.state, 7) << "the scanner state is the writer's";
  EXPECT_EQ(page->dataPos, dataPos);
  EXPECT_EQ(ZemTiffPageReset(nullptr), kErrInvalidHandle);
  EXPECT_EQ(ZemTiffPageTags(nullptr), nullptr);
}

}  // namespace
