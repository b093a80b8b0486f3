// Entry points this build does not offer yet answer kErrNotSupported, and
// the ones that take a document or a page leave that code as the document's
// last error, not whatever an earlier call left there.
#include <gtest/gtest.h>

#include <cstdint>

#include "fixtures/memory_document.h"
#include "support/tiff_vocabulary.h"
#include "zemiftif.h"

namespace {

class UnbuiltEntries : public MemoryDocumentTest {
 protected:
  UnbuiltEntries() : MemoryDocumentTest({.name = "unbuilt.tif", .closedBeforeFree = true}) {}

  void SetUp() override {
    MemoryDocumentTest::SetUp();
    ASSERT_EQ(ZemTiffDocOpen(doc), 0);
    // An older code in place, so that only the call under test can clear it.
    EXPECT_EQ(ZemTiffDocPageCheck(doc, 5, nullptr), 0);
    ASSERT_EQ(ZemTiffError(doc), kErrNoSuchPage);
  }
};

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
