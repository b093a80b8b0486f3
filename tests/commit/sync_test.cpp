// What each Sync level flushes, and the links a power cut could tear.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commit_fixture.h"
#include "fixtures/param_names.h"

namespace commit_test {
namespace {

constexpr int kSyncPages = 4;

uint64_t Flushes() { return platform::file_system_calls().flushes; }

struct SyncCase {
  const char *name;
  uint32_t level;
  // Flushes of a move (which writes copies first), of a delete right after
  // it (which writes nothing but its link), and of a page append.
  uint64_t move, deleteAfter, append;
};

// Level 1 flushes before each visible write, and only when something was
// written since the last flush (the move's own link, before the delete's);
// level 2 also after it, so that nothing is left for the next barrier.
constexpr SyncCase kLevels[] = {
    {"none", 0, 0, 0, 0},
    {"barrier", 1, 1, 1, 1},
    {"barrier_and_after", 2, 2, 1, 2},
};

class SyncLevels : public LocalDocTest, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(SyncLevels, FlushesWhatTheLevelPromises) {
  const SyncCase &c = GetParam();
  const std::string path = Scratch("doc");
  fixtures::PutBytes(path, DistinctPages(kSyncPages, fixtures::ByteOrder::Little).Build());
  const DocumentState before = StateOf(path);
  TiffDoc *doc = Open(path);
  ASSERT_NE(doc, nullptr);
  AddProperty(doc, kPropSync, ZEMT_TYPE_SHORT, c.level);

  uint64_t at = Flushes();
  ASSERT_EQ(ZemTiffDocPageMove(doc, 1, 1, kSyncPages + 1), 0);
  EXPECT_EQ(Flushes() - at, c.move) << "move";
  at = Flushes();
  ASSERT_EQ(ZemTiffDocPageDelete(doc, 1, 1), 0);
  EXPECT_EQ(Flushes() - at, c.deleteAfter) << "delete";
  at = Flushes();
  ASSERT_EQ(InsertPage(doc, kSyncPages, 0x5A), 0);
  EXPECT_EQ(Flushes() - at, c.append) << "append";
  Free(doc);

  const DocumentState state = StateOf(path);
  ASSERT_EQ(state.pages.size(), static_cast<size_t>(kSyncPages)) << Describe(state);
  EXPECT_EQ(state.pages[0], before.pages[2]);
  EXPECT_EQ(state.pages[1], before.pages[3]);
  EXPECT_EQ(state.pages[2], before.pages[0]);
  EXPECT_EQ(state.pages[3].pieces.at(0), std::vector<uint8_t>(16, 0x5A));
}

INSTANTIATE_TEST_SUITE_P(Commit, SyncLevels, ::testing::ValuesIn(kLevels), fixtures::ParamName());

// Page 2's next-IFD field, written by another program, lies across a
// sector boundary: a power cut could leave it half old, half new. A delete
// of page 3 therefore does not write it: page 2 gets a fresh copy linked past
// page 3, and page 1's link, within one sector, makes the change visible.
// Without flushes (Sync 0) nothing is promised, and the link is written in
// place.
class TornLink : public LocalDocTest, public ::testing::WithParamInterface<uint32_t> {};

// One strip of 8 bytes at `strip`; entries in ascending order.
std::vector<fixtures::Entry> OneStripPage(uint32_t strip) {
  std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(8, 1, 8, 1, 1);
  tags.push_back(fixtures::Long(tiff::kTagStripOffsets, {strip}));
  tags.push_back(fixtures::Long(tiff::kTagStripByteCounts, {8}));
  std::sort(tags.begin(), tags.end(), [](const auto &a, const auto &b) { return a.tag < b.tag; });
  return tags;
}

TEST_P(TornLink, IsNotWrittenInPlace) {
  const uint32_t level = GetParam();
  fixtures::TiffBuilder builder(fixtures::ByteOrder::Big);
  builder.AddIfd(OneStripPage(builder.AddBlob(Counting(8, 1, 1))), 200);
  const std::vector<fixtures::Entry> second = OneStripPage(builder.AddBlob(Counting(8, 2, 1)));
  // The link at 1022: bytes 1022 and 1023 in one sector, 1024 and 1025 in the next.
  const uint32_t directory = 1022 - tiff::kEntryCountSize - tiff::kEntrySize * static_cast<uint32_t>(second.size());
  builder.AddIfd(second, directory);
  builder.AddIfd(OneStripPage(builder.AddBlob(Counting(8, 3, 1), 2048)), 3000);
  const std::string path = Scratch("doc");
  ASSERT_TRUE(builder.WriteFile(path));
  const std::vector<uint8_t> original = fixtures::FileBytes(path);
  const DocumentState before = StateOf(path);
  ASSERT_EQ(before.pages.size(), 3u) << Describe(before);
  ASSERT_TRUE(before.messages.empty()) << before.messages.front();

  TiffDoc *doc = Open(path);
  ASSERT_NE(doc, nullptr);
  AddProperty(doc, kPropSync, ZEMT_TYPE_SHORT, level);
  ASSERT_EQ(ZemTiffDocPageDelete(doc, 3, 3), 0);
  Free(doc);

  const std::vector<uint8_t> after = fixtures::FileBytes(path);
  const bool linkKept = std::equal(after.begin() + 1022, after.begin() + 1026, original.begin() + 1022);
  EXPECT_EQ(linkKept, level != 0);
  const DocumentState state = StateOf(path);
  ASSERT_EQ(state.pages.size(), 2u) << Describe(state);
  EXPECT_EQ(state.pages[0], before.pages[0]);
  EXPECT_EQ(state.pages[1], before.pages[1]);
  EXPECT_TRUE(state.messages.empty()) << Describe(state);
}

INSTANTIATE_TEST_SUITE_P(Commit, TornLink, ::testing::Values(0u, 1u, 2u));

}  // namespace
}  // namespace commit_test

namespace commit_test {
namespace {

// At Sync 2 the flush after the visible write may fail once the edit is in
// the document: the edit stands, in the file and in the handle, and its
// answer says only the flush is missing.
TEST_F(LocalDocTest, AFailedFlushAfterTheVisibleWriteLeavesTheEditMade) {
  const std::string path = Scratch("doc");
  fixtures::PutBytes(path, DistinctPages(kSyncPages, fixtures::ByteOrder::Little).Build());
  const DocumentState before = StateOf(path);
  TiffDoc *doc = Open(path);
  ASSERT_NE(doc, nullptr);
  AddProperty(doc, kPropSync, ZEMT_TYPE_SHORT, 2);
  // The move's barrier is the first flush; the one after its link the second.
  platform::inject_file_fault(platform::FileOperation::Flush, 2, platform::kErrorDiskFull);
  EXPECT_EQ(ZemTiffDocPageMove(doc, 1, 1, kSyncPages + 1), kErrNotFlushed);
  platform::clear_file_faults();
  EXPECT_EQ(ZemTiffError(doc), kErrNotFlushed);
  EXPECT_EQ(ZemTiffDocPageCount(doc), kSyncPages);
  ASSERT_EQ(ZemTiffDocPageDelete(doc, 1, 1), 0) << "the handle knows the move";
  Free(doc);
  const DocumentState state = StateOf(path);
  ASSERT_EQ(state.pages.size(), static_cast<size_t>(kSyncPages - 1)) << Describe(state);
  EXPECT_EQ(state.pages[0], before.pages[2]);
  EXPECT_EQ(state.pages.back(), before.pages[0]);
}

}  // namespace
}  // namespace commit_test
