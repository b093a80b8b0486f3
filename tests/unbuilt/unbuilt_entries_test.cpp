// Entry points this build does not offer yet answer kErrNotSupported, and
// the ones that take a document or a page leave that code as the document's
// last error, not whatever an earlier call left there.
#include <gtest/gtest.h>

#include <cstdint>

#include "fixtures/mem_io.h"
#include "support/tiff_vocabulary.h"
#include "zemiftif.h"

namespace memio = fixtures::memio;

namespace {

class UnbuiltEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    memio::Reset();
    ASSERT_EQ(ZemTiffNew(&doc), 0);
    ASSERT_EQ(memio::Install(doc), 0);
    ZemtTag *path = ZemtTagListFind(ZemTiffDocTags(doc), kPropPath);
    ASSERT_EQ(ZemtTagSetValues(path, 0, ZEMT_TYPE_ASCII, 0, "unbuilt.tif"), 0);
    ASSERT_EQ(ZemTiffDocOpen(doc), 0);
    // An older code in place, so that only the call under test can clear it.
    EXPECT_EQ(ZemTiffDocPageCheck(doc, 5, nullptr), 0);
    ASSERT_EQ(ZemTiffError(doc), kErrNoSuchPage);
  }

  void TearDown() override {
    ZemTiffFree(doc);
    EXPECT_EQ(memio::OpenHandles(), 0);
  }

  TiffDoc *doc = nullptr;
};

TEST_F(UnbuiltEntries, PageMoveAndDeleteLeaveNotSupported) {
  EXPECT_EQ(ZemTiffDocPageMove(doc, 1, 1, 2), kErrNotSupported);
  EXPECT_EQ(ZemTiffError(doc), kErrNotSupported);
  ASSERT_EQ(ZemTiffDocPageCheck(doc, 5, nullptr), 0);
  EXPECT_EQ(ZemTiffDocPageDelete(doc, 1, 1), kErrNotSupported);
  EXPECT_EQ(ZemTiffError(doc), kErrNotSupported);
}

TEST_F(UnbuiltEntries, TagDataLeavesNotSupported) {
  TiffPage *page = nullptr;
  ASSERT_EQ(ZemTiffPageOpen(doc, &page, 1, kPageModeInsert), 0);
  ASSERT_EQ(ZemTiffDocPageCheck(doc, 5, nullptr), 0);
  ASSERT_EQ(ZemTiffError(doc), kErrNoSuchPage);
  ZemtTag *width = ZemtTagListFind(ZemTiffPageTags(page), tiff::kTagImageWidth);
  ASSERT_NE(width, nullptr);
  uint32_t value = 0;
  EXPECT_EQ(ZemTiffPageGetData(page, width, 0, ZEMT_TYPE_LONG, 1, &value), kErrNotSupported);
  EXPECT_EQ(ZemTiffError(doc), kErrNotSupported);
  ZemTiffPageClose(page);
}

TEST(UnbuiltCatalogue, EntriesWithoutAHandleAnswerNotSupported) {
  char name[64] = {};
  uint16_t count = 0;
  EXPECT_EQ(ZemTiffGetName(name), kErrNotSupported);
  EXPECT_EQ(ZemTiffGetFormatCount(0, 0, &count), kErrNotSupported);
  EXPECT_EQ(ZemTiffGetFormatName(0, 0, 0, 0, 0), kErrNotSupported);
  EXPECT_EQ(ZemTiffGetFormatNameW(0, 0, 0, 0, 0), kErrNotSupported);
}

}  // namespace
