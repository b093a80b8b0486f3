// A failed edit that appended leaves the file at its old length: what it
// wrote goes again, under the writer lock, and so does a new page's data
// when its close fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commit_fixture.h"

namespace commit_test {
namespace {

using platform::FileOperation;

constexpr int kCutBackPages = 3;

class CutBack : public LocalDocTest {
 protected:
  void SetUp() override {
    path = Scratch("doc");
    original = DistinctPages(kCutBackPages, fixtures::ByteOrder::Little).Build();
    fixtures::PutBytes(path, original);
  }
  std::string path;
  std::vector<uint8_t> original;
};

// Each write of a page append and of a move failing in turn: the file is
// byte for byte as it was whenever the edit failed.
TEST_F(CutBack, AFailedEditLeavesTheFileAsItWas) {
  for (const bool move : {false, true}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(move ? "move" : "append") + ", write " + std::to_string(n));
      fixtures::PutBytes(path, original);
      TiffDoc *doc = Open(path);
      ASSERT_NE(doc, nullptr);
      ASSERT_EQ(ZemTiffDocPageCount(doc), kCutBackPages);
      platform::inject_file_fault(FileOperation::Write, n, platform::kErrorDiskFull);
      const int32_t rc =
          move ? ZemTiffDocPageMove(doc, 1, 1, kCutBackPages + 1) : InsertPage(doc, kCutBackPages + 1, 0x42);
      const bool taken = platform::file_fault_taken(FileOperation::Write);
      platform::clear_file_faults();
      if (rc != 0) {
        EXPECT_EQ(fixtures::FileBytes(path), original);
        // The handle goes on from the document as it is.
        EXPECT_EQ(InsertPage(doc, kCutBackPages + 1, 0x43), 0);
        EXPECT_EQ(ZemTiffDocPageCount(doc), kCutBackPages + 1);
      }
      Free(doc);
      if (!taken) break;
    }
  }
}

// A page whose close follows another edit of the handle keeps that edit's
// bytes: only what the page itself appended could go, and it stays too.
TEST_F(CutBack, AnEditMadeMeanwhileIsKept) {
  TiffDoc *doc = Open(path);
  ASSERT_NE(doc, nullptr);
  TiffPage *page = nullptr;
  ASSERT_EQ(ZemTiffPageOpen(doc, &page, kCutBackPages + 1, kPageModeInsert), 0);
  const std::vector<uint8_t> strip(16, 0x61);
  ASSERT_EQ(ZemTiffPageWrite(page, strip.data(), 16), 16);
  ASSERT_EQ(ZemTiffDocPageMove(doc, 1, 1, kCutBackPages + 1), 0);
  const size_t afterMove = fixtures::FileBytes(path).size();
  platform::inject_file_fault(FileOperation::Write, 1, platform::kErrorDiskFull, true);
  EXPECT_NE(ZemTiffPageClose(page), 0);
  platform::clear_file_faults();
  EXPECT_EQ(fixtures::FileBytes(path).size(), afterMove);
  EXPECT_EQ(ZemTiffDocPageCount(doc), kCutBackPages);
  Free(doc);
  const DocumentState state = StateOf(path);
  EXPECT_EQ(state.pages.size(), static_cast<size_t>(kCutBackPages)) << Describe(state);
}

}  // namespace
}  // namespace commit_test
