#include "tool/edit_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "support/tiff_vocabulary.h"

namespace tooltest {
namespace {

// Default values the driver's close drops from a directory it writes anew
// unless the old directory had them at the same place, which an earlier tag
// removed or added can shift.
const std::set<uint32_t> kDroppedDefaults = {
    tiff::kTagFillOrder, tiff::kTagPlanarConfig, tiff::kTagColorMap, tiff::kTagT4Options, tiff::kTagT6Options,
};

}  // namespace

oracle::DocumentState StateOf(const std::string &path) {
  oracle::DocumentState state = oracle::ReadDocumentState(path);
  oracle::TakeUnreadablePiecesFromTheFile(path, &state);
  return state;
}

// Copies, rewritten or not, keep every tag as it was; only a directory the
// driver writes anew for a changed read page may leave out a default.
oracle::PageState Comparable(oracle::PageState page, Written written) {
  if (written == Written::Rebuilt) std::erase_if(page.tags, [](const auto &tag) { return kDroppedDefaults.count(tag.first) != 0; });
  return page;
}

void ExpectDocument(const std::string &result, const std::vector<ExpectedPage> &expected) {
  SCOPED_TRACE(result);
  ASSERT_TRUE(std::filesystem::exists(result));
  const oracle::DocumentState got = StateOf(result);
  ASSERT_TRUE(got.opened) << oracle::DescribeState(got);
  for (const std::string &message : got.messages) {
    const bool heardBefore = std::any_of(expected.begin(), expected.end(), [&](const ExpectedPage &e) {
      return std::find(e.source->messages.begin(), e.source->messages.end(), message) != e.source->messages.end();
    });
    EXPECT_TRUE(heardBefore) << "libtiff: " << message;
  }
  ASSERT_EQ(got.pages.size(), expected.size()) << oracle::DescribeState(got);
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const ExpectedPage &e = expected[i];
    ASSERT_LE(static_cast<size_t>(e.page), e.source->pages.size());
    oracle::PageState want = Comparable(e.source->pages[e.page - 1], e.written);
    oracle::PageState have = Comparable(got.pages[i], e.written);
    want.tags.erase(e.changedTag);
    have.tags.erase(e.changedTag);
    EXPECT_TRUE(want.pieces == have.pieces) << "the raw pieces differ";
    EXPECT_EQ(want.tags, have.tags);
    EXPECT_TRUE(want.pixels == have.pixels) << "the decoded pixels differ";
    EXPECT_EQ(want.subDirectories, have.subDirectories) << oracle::DescribeState(got);
  }
}

}  // namespace tooltest
