// A read page that stays open while pages are moved is closed into the
// document as it now is: its directory was copied by the move, and the close
// replaces that copy, at the page's new place, and no other directory.
#include <gtest/gtest.h>

#include <string>

#include "edit_fixture.h"
#include "fixtures/param_names.h"

namespace {

struct MoveCase {
  const char *name;
  int32_t first, last, dest;  // the move, of pages of the three-page source
  int32_t openPage;           // the page held open across it
  int32_t placeAfter;         // where that page is afterwards
};

const MoveCase kMoves[] = {
    {"OpenPageMovedToTheFront", 3, 3, 1, 3, 1},
    {"OpenPagePassedByTheMove", 1, 1, 4, 2, 1},
    {"OpenPageLeftAlone", 2, 2, 1, 3, 3},
};

class CloseAfterMove : public EditTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(CloseAfterMove, TheOpenPageKeepsItsPlaceAndItsEdit) {
  const MoveCase &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakeSource(false, kSources[1]));
  ASSERT_NO_FATAL_FAILURE(OpenSource(false));
  TiffPage *page = OpenPage(c.openPage, kPageModeRead);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(ZemTiffDocPageMove(doc, c.first, c.last, c.dest), 0);
  const std::string edited = "edited while pages moved, and longer than before";
  ASSERT_NO_FATAL_FAILURE(SetText(page, tiff::kTagImageDescription, edited));
  ASSERT_EQ(ZemTiffPageClose(page), 0) << ZemTiffError(doc);

  const oracle::DocumentState after = StateOf(Bytes());
  ASSERT_EQ(after.pages.size(), static_cast<size_t>(kSourcePages)) << oracle::DescribeState(after);
  EXPECT_TRUE(after.messages.empty()) << oracle::DescribeState(after);
  for (int32_t place = 1; place <= kSourcePages; ++place) {
    const std::string text = after.pages[static_cast<size_t>(place - 1)].tags.at(tiff::kTagImageDescription);
    if (place == c.placeAfter) {
      EXPECT_EQ(text, edited);
    } else {
      EXPECT_NE(text, edited) << "page " << place;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Moves, CloseAfterMove, ::testing::ValuesIn(kMoves), fixtures::ParamName());

}  // namespace
