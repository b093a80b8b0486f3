// Edit batches: several edits become visible together with one write, or
// not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commit_fixture.h"
#include "fixtures/param_names.h"
#include "frame/tiff_doc.h"

namespace commit_test {
namespace {

using platform::FileOperation;

constexpr int kPages = 6;

// The edits of one command: a longer text on page 2, page 4 deleted, page 1
// moved to the end and a new page inserted as page 2.
int32_t RunScript(TiffDoc *doc) {
  if (int32_t rc = SetDescription(doc, 2, std::string(300, 'd')); rc != 0) return rc;
  if (int32_t rc = ZemTiffDocPageDelete(doc, 4, 4); rc != 0) return rc;
  if (int32_t rc = ZemTiffDocPageMove(doc, 1, 1, kPages); rc != 0) return rc;
  return InsertPage(doc, 2, 0xAB);
}

struct Layout {
  const char *name;
  fixtures::ByteOrder order;
  bool ifdBeforeData;
};
constexpr Layout kLayouts[] = {
    {"Intel_after_data", fixtures::ByteOrder::Little, false},
    {"Intel_before_data", fixtures::ByteOrder::Little, true},
    {"Motorola_after_data", fixtures::ByteOrder::Big, false},
    {"Motorola_before_data", fixtures::ByteOrder::Big, true},
};

class BatchTest : public LocalDocTest, public ::testing::WithParamInterface<Layout> {
 protected:
  void SetUp() override {
    path = Scratch("doc");
    original = DistinctPages(kPages, GetParam().order).Build();
    fixtures::PutBytes(path, original);
    before = StateOf(path);
    ASSERT_TRUE(before.messages.empty()) << Describe(before);
    // The same edits one by one, each its own commit, on a copy.
    const std::string copy = Scratch("expected");
    fixtures::PutBytes(copy, original);
    TiffDoc *doc = OpenEditor(copy);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(RunScript(doc), 0);
    Free(doc);
    after = StateOf(copy);
    ASSERT_TRUE(after.messages.empty()) << Describe(after);
    ASSERT_NE(after, before);
  }

  TiffDoc *OpenEditor(const std::string &at) {
    TiffDoc *doc = Open(at);
    if (doc != nullptr) doc->ifdBeforeData = GetParam().ifdBeforeData ? 1 : 0;
    return doc;
  }

  std::string path;
  std::vector<uint8_t> original;
  DocumentState before, after;
};

TEST_P(BatchTest, CommitMakesEveryEditVisibleWithOneWrite) {
  TiffDoc *doc = OpenEditor(path);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(ZemTiffDocEditBegin(doc), 0);
  ASSERT_EQ(RunScript(doc), 0);
  EXPECT_EQ(ZemTiffDocPageCount(doc), kPages) << "the handle sees the document as the batch leaves it";

  // Nothing a reader reaches has changed yet.
  EXPECT_EQ(StateOf(path), before);
  TiffDoc *reader = Open(path, 0);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(ZemTiffDocPageCount(reader), kPages);
  Free(reader);
  const std::vector<uint8_t> prepared = fixtures::FileBytes(path);
  EXPECT_TRUE(std::equal(original.begin(), original.end(), prepared.begin())) << "a byte of the document changed";

  ASSERT_EQ(ZemTiffDocEditCommit(doc), 0);
  const std::vector<uint8_t> committed = fixtures::FileBytes(path);
  ASSERT_EQ(committed.size(), prepared.size()) << "the commit appends only where the batch wrote";
  std::vector<size_t> changed;
  for (size_t k = 0; k < prepared.size(); ++k)
    if (committed[k] != prepared[k]) changed.push_back(k);
  ASSERT_FALSE(changed.empty());
  EXPECT_LT(changed.back() - changed.front(), tiff::kLinkSize) << "more than one link changed at the commit";
  EXPECT_EQ(changed.front() / 512, changed.back() / 512) << "the visible write crosses a sector boundary";

  Free(doc);
  EXPECT_EQ(StateOf(path), after) << Describe(StateOf(path));
}

// Given up, the batch leaves the very bytes the document had.
TEST_P(BatchTest, AbortAndCloseWithoutCommitLeaveTheFileAsItWas) {
  for (const bool abort : {true, false}) {
    SCOPED_TRACE(abort ? "abort" : "close without commit");
    fixtures::PutBytes(path, original);
    TiffDoc *doc = OpenEditor(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(ZemTiffDocEditBegin(doc), 0);
    ASSERT_EQ(RunScript(doc), 0);
    if (abort) {
      ASSERT_EQ(ZemTiffDocEditAbort(doc), 0);
      EXPECT_EQ(ZemTiffDocPageCount(doc), kPages);
      EXPECT_EQ(ZemTiffDocEditCommit(doc), kErrEditBatch);
    }
    Free(doc);
    EXPECT_EQ(fixtures::FileBytes(path), original);
  }
}

// A failure at any call of the batch or its commit, once or from then on:
// the document is as it was or as it should be after, and the commit's
// answer says which.
struct FaultCase {
  const char *name;
  FileOperation operation;
  bool sticky;
};
constexpr FaultCase kFaults[] = {
    {"write", FileOperation::Write, false},        {"write_onwards", FileOperation::Write, true},
    {"read", FileOperation::Read, false},          {"flush", FileOperation::Flush, false},
    {"flush_onwards", FileOperation::Flush, true}, {"lock", FileOperation::Lock, false},
    {"seek", FileOperation::Seek, false},
};

class BatchFaults : public BatchTest {};

TEST_P(BatchFaults, EveryCallFailingInTurn) {
  for (const FaultCase &fault : kFaults) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(fault.name) + " " + std::to_string(n));
      fixtures::PutBytes(path, original);
      TiffDoc *doc = OpenEditor(path);
      ASSERT_NE(doc, nullptr);
      platform::inject_file_fault(fault.operation, n, platform::kErrorDiskFull, fault.sticky);
      // As a host does: an edit that failed gives the batch up.
      int32_t rc = ZemTiffDocEditBegin(doc);
      if (rc == 0) {
        rc = RunScript(doc);
        if (rc == 0) {
          rc = ZemTiffDocEditCommit(doc);
        } else {
          ZemTiffDocEditAbort(doc);
        }
      }
      const bool taken = platform::file_fault_taken(fault.operation);
      platform::clear_file_faults();
      Free(doc);
      const DocumentState state = StateOf(path);
      EXPECT_TRUE(state.messages.empty()) << Describe(state);
      EXPECT_EQ(state, rc == 0 ? after : before) << "commit answered " << rc << "\n" << Describe(state);
      if (!taken) break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Commit, BatchTest, ::testing::ValuesIn(kLayouts), fixtures::ParamName());
INSTANTIATE_TEST_SUITE_P(Commit, BatchFaults, ::testing::ValuesIn(kLayouts), fixtures::ParamName());

class BatchRules : public LocalDocTest {
 protected:
  void SetUp() override {
    path = Scratch("doc");
    original = DistinctPages(kPages, fixtures::ByteOrder::Little).Build();
    fixtures::PutBytes(path, original);
  }
  std::string path;
  std::vector<uint8_t> original;
};

// An edit that fails after it changed the batch leaves it unable to commit:
// later edits and the commit answer its code, and nothing reaches the file.
TEST_F(BatchRules, AnEditFailingHalfWayLeavesOnlyTheAbort) {
  TiffDoc *doc = Open(path);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(ZemTiffDocEditBegin(doc), 0);
  ASSERT_EQ(InsertPage(doc, 2, 0x11), 0);
  // The new page's link is the batch's own, written at once: that write fails.
  platform::inject_file_fault(FileOperation::Write, 1, platform::kErrorDiskFull);
  const int32_t failed = ZemTiffDocPageDelete(doc, 3, 3);
  ASSERT_LT(failed, 0);
  platform::clear_file_faults();
  EXPECT_EQ(ZemTiffDocPageMove(doc, 1, 1, 4), failed);
  EXPECT_EQ(ZemTiffDocEditCommit(doc), failed);
  Free(doc);
  EXPECT_EQ(fixtures::FileBytes(path), original);
}

// A call refused before it changed anything keeps the batch.
TEST_F(BatchRules, ARefusedCallKeepsTheBatch) {
  TiffDoc *doc = Open(path);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(ZemTiffDocEditBegin(doc), 0);
  EXPECT_EQ(ZemTiffDocEditBegin(doc), kErrEditBatch);
  EXPECT_EQ(ZemTiffDocPageMove(doc, 2, 3, 2), kErrNoSuchPage);
  EXPECT_EQ(ZemTiffDocPageDelete(doc, 1, kPages + 1), kErrNoSuchPage);
  ASSERT_EQ(ZemTiffDocPageDelete(doc, 1, 1), 0);
  ASSERT_EQ(ZemTiffDocEditCommit(doc), 0);
  EXPECT_EQ(ZemTiffDocEditAbort(doc), kErrEditBatch);
  EXPECT_EQ(ZemTiffDocPageCount(doc), kPages - 1);
  Free(doc);
  EXPECT_EQ(StateOf(path).pages.size(), static_cast<size_t>(kPages - 1));
}

// Deletes far apart in one batch: the commit copies the directories between
// the first link and the last, and a reader sees the old chain whole until
// then.
TEST_F(BatchRules, DistantDeletesBecomeOneLink) {
  const DocumentState before = StateOf(path);
  TiffDoc *doc = Open(path);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(ZemTiffDocEditBegin(doc), 0);
  ASSERT_EQ(ZemTiffDocPageDelete(doc, 6, 6), 0);
  ASSERT_EQ(ZemTiffDocPageDelete(doc, 3, 3), 0);
  ASSERT_EQ(ZemTiffDocPageDelete(doc, 1, 1), 0);
  EXPECT_EQ(StateOf(path), before);
  ASSERT_EQ(ZemTiffDocEditCommit(doc), 0);
  Free(doc);
  const DocumentState state = StateOf(path);
  ASSERT_EQ(state.pages.size(), 3u) << Describe(state);
  EXPECT_EQ(state.pages[0], before.pages[1]);
  EXPECT_EQ(state.pages[1], before.pages[3]);
  EXPECT_EQ(state.pages[2], before.pages[4]);
}

}  // namespace
}  // namespace commit_test
