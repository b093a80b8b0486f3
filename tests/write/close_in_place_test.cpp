// An edit that gives no out-of-line value a new content is a single write
// of the directory over its old self: the file does not grow, and no byte
// outside the old directory changes. Where flushes guard against a power
// cut (Sync 1 and 2), only a block within one sector goes over its old self,
// as a power cut leaves a sector whole; one across a sector boundary goes to
// the end of the file and is linked there.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "document/index.h"
#include "edit_fixture.h"

namespace {

constexpr int32_t kEditedPage = 2;

struct InlineEdit {
  const char *name;
  std::function<void(TiffPage *)> edit;
  uint32_t tag;
  std::string seen;  // the tag's value as libtiff reports it afterwards
};

const InlineEdit kEdits[] = {
    // The host's code 3 is the file's Orientation 3.
    {"orientation",
     [](TiffPage *p) { ASSERT_EQ(ZemtTagSetLong(ZemtTagListFind(ZemTiffPageTags(p), tiff::kTagOrientation), 3), 0); },
     tiff::kTagOrientation, "3"},
    {"resolution_unit",
     [](TiffPage *p) {
       ASSERT_EQ(ZemtTagSetLong(ZemtTagListFind(ZemTiffPageTags(p), tiff::kTagResolutionUnit), 3), 0);
     },
     tiff::kTagResolutionUnit, "3"},
    // A text short enough for its entry: the old text stays, unreferenced.
    {"text_made_inline", [](TiffPage *p) { SetText(p, tiff::kTagImageDescription, "p2"); }, tiff::kTagImageDescription,
     "p2"},
};

struct SyncLevel {
  const char *name;
  uint32_t value;
};
constexpr SyncLevel kSyncLevels[] = {{"sync0", 0}, {"sync1", 1}};

class CloseInPlace : public EditTest,
                     public ::testing::WithParamInterface<std::tuple<InlineEdit, Source, Layout, SyncLevel>> {};

TEST_P(CloseInPlace, OneDirectoryWriteAndNoGrowth) {
  const auto &[c, how, layout, level] = GetParam();
  const uint32_t sync = level.value;
  ASSERT_NO_FATAL_FAILURE(MakeSource(layout.big(), how));
  ASSERT_NO_FATAL_FAILURE(OpenSource(layout.reserve));
  ASSERT_NO_FATAL_FAILURE(AddProperty(kPropSync, ZEMT_TYPE_SHORT, sync));
  TiffPage *page = OpenPage(kEditedPage, kPageModeRead);
  ASSERT_NE(page, nullptr);
  const uint32_t directory = Offsets().at(kEditedPage);
  const uint32_t block = static_cast<uint32_t>(tiff::directory_size(EntryCounts().at(kEditedPage)));
  const bool acrossSectors = directory / 512 != (directory + block - 1) / 512;
  const bool inPlace = sync == 0 || !acrossSectors;
  c.edit(page);
  memio::ResetCounts();
  ASSERT_EQ(ZemTiffPageClose(page), 0) << doc->lastError;
  const std::vector<uint8_t> after = Bytes();
  if (inPlace) {
    EXPECT_EQ(memio::Count(memio::Op::Write), 1);
    EXPECT_EQ(Offsets().at(kEditedPage), directory);
    ASSERT_EQ(after.size(), sourceBytes.size()) << "the file grew";
  } else {
    EXPECT_EQ(memio::Count(memio::Op::Write), 2) << "the directory at the end, then the link";
    EXPECT_GE(Offsets().at(kEditedPage), sourceBytes.size());
    ASSERT_GT(after.size(), sourceBytes.size());
  }
  const uint32_t link = inPlace ? 0 : static_cast<uint32_t>(index_link_position(doc, kEditedPage - 1));
  for (size_t k = 0; k < sourceBytes.size(); ++k) {
    if (inPlace && k >= directory && k < directory + block) continue;
    if (!inPlace && k >= link && k < link + tiff::kLinkSize) continue;
    ASSERT_EQ(after[k], sourceBytes[k]) << "byte " << k << " outside the " << (inPlace ? "directory" : "link")
                                        << " changed";
  }
  oracle::DocumentState expected = StateOf(sourceBytes);
  expected.pages.at(kEditedPage - 1).tags[c.tag] = c.seen;
  const oracle::DocumentState state = StateOf(after);
  EXPECT_TRUE(state.messages.empty()) << oracle::DescribeState(state);
  EXPECT_TRUE(state == expected) << oracle::DescribeState(state);
}

INSTANTIATE_TEST_SUITE_P(Close, CloseInPlace,
                         ::testing::Combine(::testing::ValuesIn(kEdits), ::testing::ValuesIn(kSources), AllLayouts(),
                                            ::testing::ValuesIn(kSyncLevels)),
                         fixtures::ParamName());

}  // namespace

namespace {

// A hostile file lays page 1's directory, of no entries, inside the last
// entry and the link of page 2's: page 1's count is the low half of that
// entry's value, its link the high half followed by page 2's link.
class CloseOverDirectory : public WriteTest, public ::testing::WithParamInterface<bool> {};

constexpr uint16_t kPrivateTag = 65000;
constexpr uint32_t kPage2 = tiff::kHeaderSize;

std::vector<uint8_t> directory_inside_directory(uint32_t *page1) {
  fixtures::TiffBuilder b;
  const uint32_t strip = b.AddBlob(Pattern(64, 1), 512);
  std::vector<fixtures::Entry> entries = fixtures::BasicImageTags(16, 4, 8, 1, 4);
  entries.push_back(fixtures::Long(tiff::kTagStripOffsets, {strip}));
  entries.push_back(fixtures::Long(tiff::kTagStripByteCounts, {64}));
  entries.push_back(fixtures::Long(kPrivateTag, {kPage2 << 16}));
  const uint32_t lastValue = static_cast<uint32_t>(tiff::kHeaderSize + tiff::directory_size(entries.size()) -
                                                   tiff::kLinkSize - tiff::kInlineValueSize);
  b.AddIfd(entries, kPage2);
  b.Ifd(0).nextOffset = 0;
  b.FirstIfd(lastValue);
  *page1 = lastValue;
  return b.Build();
}

TEST_P(CloseOverDirectory, GoesToTheEndOfTheFile) {
  uint32_t page1 = 0;
  const std::vector<uint8_t> source = directory_inside_directory(&page1);
  ASSERT_NO_FATAL_FAILURE(OpenDocument(source, GetParam()));
  ASSERT_EQ(ZemTiffDocPageCount(doc), 2);
  ASSERT_EQ(Offsets(), (std::vector<uint32_t>{0, page1, kPage2}));
  TiffPage *page = OpenPage(2, kPageModeRead);
  ASSERT_NE(page, nullptr);
  // Same size, so it would fit its old block, which holds page 1's directory.
  ASSERT_EQ(ZemtTagSetLong(Tag(page, kPrivateTag), 0x12345678), 0);
  ASSERT_EQ(ZemTiffPageClose(page), 0) << doc->lastError;

  const std::vector<uint8_t> after = Bytes();
  ASSERT_GT(after.size(), source.size());
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + page1, after.begin() + page1 + tiff::kEntryCountSize),
            std::vector<uint8_t>(tiff::kEntryCountSize, 0))
      << "page 1 gained entries";
  const std::vector<uint32_t> offsets = Offsets(), counts = EntryCounts();
  ASSERT_EQ(offsets.size(), 3u);
  EXPECT_EQ(offsets[1], page1);
  EXPECT_GE(offsets[2], source.size());

  ASSERT_NO_FATAL_FAILURE(StartAfresh());
  ASSERT_NO_FATAL_FAILURE(OpenDocument(after, GetParam()));
  EXPECT_EQ(ZemTiffDocPageCount(doc), 2);
  EXPECT_EQ(Offsets(), offsets);
  EXPECT_EQ(EntryCounts(), counts);
  page = OpenPage(2, kPageModeRead);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Values(Tag(page, kPrivateTag)), std::vector<uint32_t>{0x12345678});
  EXPECT_EQ(ZemTiffPageClose(page), 0);
}

INSTANTIATE_TEST_SUITE_P(Close, CloseOverDirectory, ::testing::Bool(), [](const auto &info) {
  return info.param ? std::string("directories_in_front") : std::string("directories_after_data");
});

}  // namespace
