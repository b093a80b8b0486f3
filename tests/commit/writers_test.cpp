// Two handles that edit one document: one writer at a time, a second that
// read the document before the first changed it is told so and writes
// nothing, and a share mode that refuses writers refuses them at open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commit_fixture.h"

namespace commit_test {
namespace {

constexpr int kWriterPages = 5;
constexpr uint32_t kShortWait = 50;  // milliseconds

class WritersTest : public LocalDocTest {
 protected:
  void SetUp() override {
    path = Scratch("doc");
    original = DistinctPages(kWriterPages, fixtures::ByteOrder::Little).Build();
    fixtures::PutBytes(path, original);
    before = StateOf(path);
  }

  // A second writer that waits only briefly for the lock.
  TiffDoc *OpenImpatient() {
    TiffDoc *doc = Open(path);
    if (doc != nullptr) AddProperty(doc, kPropLockWait, ZEMT_TYPE_LONG, kShortWait);
    return doc;
  }

  std::string path;
  std::vector<uint8_t> original;
  DocumentState before;
};

// While one handle holds a batch open, the other's edits of every kind find
// the document busy and write nothing; once the batch is committed, the
// other's next edit finds the document changed (it read it before), and
// its retry, on the pages as they are now, goes through.
TEST_F(WritersTest, OneWriterAtATime) {
  TiffDoc *first = Open(path);
  TiffDoc *second = OpenImpatient();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(ZemTiffDocPageCount(second), kWriterPages);

  ASSERT_EQ(ZemTiffDocEditBegin(first), 0);
  ASSERT_EQ(ZemTiffDocPageDelete(first, 1, 1), 0);
  EXPECT_EQ(ZemTiffDocPageDelete(second, 2, 2), kErrDocumentBusy);
  EXPECT_EQ(ZemTiffDocPageMove(second, 1, 1, 3), kErrDocumentBusy);
  EXPECT_EQ(SetDescription(second, 2, "second"), kErrDocumentBusy);
  EXPECT_EQ(InsertPage(second, 2, 0x55), kErrDocumentBusy);
  EXPECT_EQ(ZemTiffDocEditBegin(second), kErrDocumentBusy);
  EXPECT_EQ(ZemTiffError(second), kErrDocumentBusy);
  EXPECT_EQ(fixtures::FileBytes(path), original);
  ASSERT_EQ(ZemTiffDocEditCommit(first), 0);

  EXPECT_EQ(ZemTiffDocPageDelete(second, 2, 2), kErrDocumentChanged);
  EXPECT_EQ(ZemTiffDocPageCount(second), kWriterPages - 1) << "the second handle indexed the chain again";
  ASSERT_EQ(ZemTiffDocPageDelete(second, 2, 2), 0);
  Free(first);
  Free(second);
  const DocumentState state = StateOf(path);
  ASSERT_EQ(state.pages.size(), static_cast<size_t>(kWriterPages - 2)) << Describe(state);
  EXPECT_EQ(state.pages[0], before.pages[1]);
  EXPECT_EQ(state.pages[1], before.pages[3]);
  EXPECT_EQ(state.pages[2], before.pages[4]);
}

// A page opened for writing holds the lock from its open to its close: its
// data go to the end of the file, where nobody else may append meanwhile.
TEST_F(WritersTest, APageBeingWrittenHoldsTheDocument) {
  TiffDoc *first = Open(path);
  TiffDoc *second = OpenImpatient();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  TiffPage *page = nullptr;
  ASSERT_EQ(ZemTiffPageOpen(first, &page, kWriterPages + 1, kPageModeInsert), 0);
  ZemtTagSetLong(ZemtTagListFind(ZemTiffPageTags(page), tiff::kTagImageWidth), 8);
  ZemtTagSetLong(ZemtTagListFind(ZemTiffPageTags(page), tiff::kTagBitsPerSample), 8);
  const std::vector<uint8_t> strip(32, 0x7E);
  ASSERT_EQ(ZemTiffPageWrite(page, strip.data(), 32), 32);
  EXPECT_EQ(InsertPage(second, kWriterPages + 1, 0x33), kErrDocumentBusy);
  ASSERT_EQ(ZemTiffPageClose(page), 0);
  EXPECT_EQ(InsertPage(second, kWriterPages + 1, 0x33), kErrDocumentChanged);
  ASSERT_EQ(InsertPage(second, ZemTiffDocPageCount(second) + 1, 0x33), 0);
  Free(first);
  Free(second);
  const DocumentState state = StateOf(path);
  ASSERT_EQ(state.pages.size(), static_cast<size_t>(kWriterPages + 2)) << Describe(state);
  EXPECT_EQ(state.pages[kWriterPages].pieces.at(0), strip);
  EXPECT_EQ(state.pages[kWriterPages + 1].pieces.at(0), std::vector<uint8_t>(16, 0x33));
}

// A handle whose share mode refuses writers refuses a second writer at its
// open, with the sharing code, and the file is never made anew for it;
// readers still get in.
TEST_F(WritersTest, ASecondWriterIsRefusedAtOpenWhereWritersAreRefused) {
  TiffDoc *holder = Open(path, kIOOpenShareDenyWrite | kReadWrite);
  ASSERT_NE(holder, nullptr);
  for (const uint32_t flags : {kReadWrite, kReadWrite | uint32_t{kOpenFlagCreate}}) {
    SCOPED_TRACE(flags);
    TiffDoc *writer = nullptr;
    ASSERT_EQ(ZemTiffNew(&writer), 0);
    ZemtTagList *props = ZemTiffDocTags(writer);
    ZemtTagSetValues(ZemtTagListFind(props, kPropPath), 0, ZEMT_TYPE_ASCII, 0, path.c_str());
    ZemtTagSetLong(ZemtTagListFind(props, kPropOpenFlags), flags);
    EXPECT_EQ(ZemTiffDocOpen(writer), kErrSharingViolation);
    ZemTiffFree(writer);
  }
  EXPECT_EQ(fixtures::FileBytes(path), original);
  TiffDoc *reader = Open(path, 0);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(ZemTiffDocPageCount(reader), kWriterPages);
  ASSERT_EQ(SetDescription(holder, 1, "the holder writes"), 0);
}

// A handle that read the document before another one changed it writes
// nothing at its next edit, whichever edit that is.
TEST_F(WritersTest, AStaleHandleWritesNothing) {
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    fixtures::PutBytes(path, original);
    TiffDoc *first = Open(path);
    TiffDoc *stale = Open(path);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(stale, nullptr);
    ASSERT_EQ(ZemTiffDocPageCount(stale), kWriterPages);
    // Only a link changes: the file keeps its size.
    ASSERT_EQ(ZemTiffDocPageDelete(first, 1, 1), 0);
    const std::vector<uint8_t> edited = fixtures::FileBytes(path);
    int32_t rc = 0;
    switch (kind) {
      case 0: rc = ZemTiffDocPageDelete(stale, 2, 2); break;
      case 1: rc = ZemTiffDocPageMove(stale, 1, 1, 3); break;
      case 2: rc = SetDescription(stale, 2, "stale"); break;
      default: rc = InsertPage(stale, 1, 0x44); break;
    }
    EXPECT_EQ(rc, kErrDocumentChanged);
    EXPECT_EQ(fixtures::FileBytes(path), edited);
    Free(first);
    Free(stale);
  }
}

}  // namespace
}  // namespace commit_test
