// An edit that gives no out-of-line value a new content is a single write
// of the directory over its old self: the file does not grow, and no byte
// outside the old directory changes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

class CloseInPlace : public EditTest, public ::testing::WithParamInterface<std::tuple<InlineEdit, Source, Layout>> {};

TEST_P(CloseInPlace, OneDirectoryWriteAndNoGrowth) {
  const auto &[c, how, layout] = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakeSource(layout.big(), how));
  ASSERT_NO_FATAL_FAILURE(OpenSource(layout.reserve));
  TiffPage *page = OpenPage(kEditedPage, kPageModeRead);
  ASSERT_NE(page, nullptr);
  const uint32_t directory = Offsets().at(kEditedPage);
  const uint32_t block = static_cast<uint32_t>(tiff::directory_size(EntryCounts().at(kEditedPage)));
  c.edit(page);
  memio::ResetCounts();
  ASSERT_EQ(ZemTiffPageClose(page), 0) << doc->lastError;
  EXPECT_EQ(memio::Count(memio::Op::Write), 1);
  EXPECT_EQ(Offsets().at(kEditedPage), directory);

  const std::vector<uint8_t> after = Bytes();
  ASSERT_EQ(after.size(), sourceBytes.size()) << "the file grew";
  for (size_t k = 0; k < after.size(); ++k) {
    if (k >= directory && k < directory + block) continue;
    ASSERT_EQ(after[k], sourceBytes[k]) << "byte " << k << " outside the directory changed";
  }
  oracle::DocumentState expected = StateOf(sourceBytes);
  expected.pages.at(kEditedPage - 1).tags[c.tag] = c.seen;
  const oracle::DocumentState state = StateOf(after);
  EXPECT_TRUE(state.messages.empty()) << oracle::DescribeState(state);
  EXPECT_TRUE(state == expected) << oracle::DescribeState(state);
}

INSTANTIATE_TEST_SUITE_P(Close, CloseInPlace,
                         ::testing::Combine(::testing::ValuesIn(kEdits), ::testing::ValuesIn(kSources), AllLayouts()),
                         fixtures::ParamName());

}  // namespace
