// Deleted means gone when asked: a wiped delete leaves no byte that only
// the deleted pages used, keeps what another page shares, and a failure at
// any call of the wipe leaves the delete made, for a later wipe to finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commit_fixture.h"
#include "fixtures/param_names.h"

namespace commit_test {
namespace {

using platform::FileOperation;

constexpr int kWipePages = 4;
constexpr int kSecretPage = 3;

std::vector<uint8_t> Marker(const std::string &text, size_t n) {
  std::vector<uint8_t> bytes;
  while (bytes.size() < n) bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.resize(n);
  return bytes;
}

bool Contains(const std::vector<uint8_t> &file, const std::string &text) {
  return std::search(file.begin(), file.end(), text.begin(), text.end()) != file.end();
}

// Page k's strips hold "secret page k" and its name "name of page k"; page
// 3's second strip is page 4's too.
std::vector<uint8_t> Document(fixtures::ByteOrder order) {
  fixtures::TiffBuilder builder(order);
  const uint32_t shared = builder.AddBlob(Marker("shared strip ", 64));
  for (int k = 1; k <= kWipePages; ++k) {
    const uint32_t own = builder.AddBlob(Marker("secret page " + std::to_string(k) + " ", 64));
    std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(16, 8, 8, 1, 4);
    tags.push_back(fixtures::Ascii(tiff::kTagPageName, "name of page " + std::to_string(k) + ", out of line"));
    const bool sharing = k == kSecretPage || k == kWipePages;
    tags.push_back(fixtures::Long(tiff::kTagStripOffsets, {own, sharing ? shared : own}));
    tags.push_back(fixtures::Long(tiff::kTagStripByteCounts, {64, 64}));
    std::sort(tags.begin(), tags.end(), [](const auto &a, const auto &b) { return a.tag < b.tag; });
    builder.AddIfd(tags);
  }
  return builder.Build();
}

struct WipeCase {
  const char *name;
  fixtures::ByteOrder order;
  bool batch;
};
constexpr WipeCase kCases[] = {
    {"Intel", fixtures::ByteOrder::Little, false},
    {"Motorola", fixtures::ByteOrder::Big, false},
    {"Intel_batch", fixtures::ByteOrder::Little, true},
    {"Motorola_batch", fixtures::ByteOrder::Big, true},
};

class WipeTest : public LocalDocTest, public ::testing::WithParamInterface<WipeCase> {
 protected:
  void SetUp() override {
    path = Scratch("doc");
    original = Document(GetParam().order);
    fixtures::PutBytes(path, original);
    before = StateOf(path);
    ASSERT_EQ(before.pages.size(), static_cast<size_t>(kWipePages)) << Describe(before);
    ASSERT_TRUE(before.messages.empty()) << before.messages.front();
    after = before;
    after.pages.erase(after.pages.begin() + (kSecretPage - 1));
  }

  // Deletes the secret page with a wipe: 0 or the first failure.
  int32_t DeleteWiped(TiffDoc *doc) {
    AddProperty(doc, kPropWipe, ZEMT_TYPE_SHORT, 1);
    if (!GetParam().batch) return ZemTiffDocPageDelete(doc, kSecretPage, kSecretPage);
    if (int32_t rc = ZemTiffDocEditBegin(doc); rc != 0) return rc;
    if (int32_t rc = ZemTiffDocPageDelete(doc, kSecretPage, kSecretPage); rc != 0) {
      ZemTiffDocEditAbort(doc);
      return rc;
    }
    return ZemTiffDocEditCommit(doc);
  }

  void ExpectSecretGone() {
    const std::vector<uint8_t> bytes = fixtures::FileBytes(path);
    EXPECT_FALSE(Contains(bytes, "secret page 3")) << "the deleted page's data are still there";
    EXPECT_FALSE(Contains(bytes, "name of page 3")) << "the deleted page's values are still there";
    for (const char *kept : {"secret page 2", "secret page 4", "shared strip", "name of page 4"})
      EXPECT_TRUE(Contains(bytes, kept)) << kept << " was wiped";
  }

  std::string path;
  std::vector<uint8_t> original;
  DocumentState before, after;
};

TEST_P(WipeTest, OnlyWhatTheDeletedPageUsedIsZeroed) {
  TiffDoc *doc = Open(path);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(DeleteWiped(doc), 0);
  Free(doc);
  ExpectSecretGone();
  EXPECT_EQ(fixtures::FileBytes(path).size(), original.size());
  const DocumentState state = StateOf(path);
  EXPECT_EQ(state, after) << Describe(state);
  EXPECT_TRUE(state.messages.empty()) << Describe(state);
}

// A write or flush failing once, or every one from some call on as for a
// killed process: the document reads as before or after the delete; once
// the delete is made, a later wipe of the dead space leaves nothing of it.
TEST_P(WipeTest, AFailureAtAnyCallLeavesTheDeleteMadeOrNot) {
  for (const FileOperation operation : {FileOperation::Write, FileOperation::Flush, FileOperation::Read}) {
    for (const bool sticky : {false, true}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::to_string(static_cast<int>(operation)) + (sticky ? " onwards " : " once ") +
                     std::to_string(n));
        fixtures::PutBytes(path, original);
        TiffDoc *doc = Open(path);
        ASSERT_NE(doc, nullptr);
        platform::inject_file_fault(operation, n, platform::kErrorDiskFull, sticky);
        const int32_t rc = DeleteWiped(doc);
        const bool taken = platform::file_fault_taken(operation);
        platform::clear_file_faults();
        Free(doc);
        const DocumentState state = StateOf(path);
        ASSERT_TRUE(state == before || state == after) << "delete answered " << rc << "\n"
                                                       << Describe(state);
        if (rc == 0 || rc == kErrNotWiped) {
          EXPECT_EQ(state, after) << "answered " << rc;
        }
        if (state == after) {
          TiffDoc *again = Open(path);
          ASSERT_NE(again, nullptr);
          EXPECT_GE(ZemTiffDocWipe(again), 0);
          EXPECT_EQ(ZemTiffDocWipe(again), 0) << "a second wipe found more to zero";
          Free(again);
          ExpectSecretGone();
          EXPECT_EQ(StateOf(path), after);
        }
        if (!taken) break;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Commit, WipeTest, ::testing::ValuesIn(kCases), fixtures::ParamName());

// The dead space of deletes made without a wipe: one wipe of the document
// zeroes it, counts what it zeroed, and leaves every page as it was; within
// a batch it is refused, as the old chain is still the document.
TEST_F(LocalDocTest, WipingTheDeadSpaceOfEarlierDeletes) {
  const std::string path = Scratch("doc");
  fixtures::PutBytes(path, Document(fixtures::ByteOrder::Little));
  TiffDoc *doc = Open(path);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(ZemTiffDocPageDelete(doc, kSecretPage, kSecretPage), 0);
  const DocumentState deleted = StateOf(path);
  EXPECT_TRUE(Contains(fixtures::FileBytes(path), "secret page 3"));
  ASSERT_EQ(ZemTiffDocEditBegin(doc), 0);
  EXPECT_EQ(ZemTiffDocWipe(doc), kErrEditBatch);
  ASSERT_EQ(ZemTiffDocEditAbort(doc), 0);
  const int32_t wiped = ZemTiffDocWipe(doc);
  EXPECT_GE(wiped, 64 + 2 + 12 * 7 + 4);
  EXPECT_EQ(ZemTiffDocWipe(doc), 0);
  Free(doc);
  const std::vector<uint8_t> bytes = fixtures::FileBytes(path);
  EXPECT_FALSE(Contains(bytes, "secret page 3"));
  EXPECT_FALSE(Contains(bytes, "name of page 3"));
  EXPECT_EQ(StateOf(path), deleted);
}

}  // namespace
}  // namespace commit_test
