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

// What the driver settles besides on every page a host writes (concat's help
// names them): the YCbCr tags of a page that is not JPEG may go, and a single
// strip's RowsPerStrip becomes the image's length.
const std::set<uint32_t> kSettledOnNewPages = {
    tiff::kTagYCbCrSubSampling,
    tiff::kTagReferenceBlackWhite,
    tiff::kTagRowsPerStrip,
};

bool kept_out_of_every_directory(uint32_t id) {
  return id < tiff::kFirstBaselineTag || id == tiff::kTagXPosition || id == tiff::kTagYPosition;
}

}  // namespace

oracle::DocumentState StateOf(const std::string &path) {
  oracle::DocumentState state = oracle::ReadDocumentState(path);
  oracle::TakeUnreadablePiecesFromTheFile(path, &state);
  return state;
}

oracle::PageState Comparable(oracle::PageState page, Written written) {
  std::erase_if(page.tags, [written](const auto &tag) {
    switch (written) {
      case Written::InPlace: return false;
      case Written::Rewritten: return kept_out_of_every_directory(tag.first);
      case Written::Rebuilt: return kept_out_of_every_directory(tag.first) || kDroppedDefaults.count(tag.first) != 0;
      case Written::Copied:
        return kept_out_of_every_directory(tag.first) || kDroppedDefaults.count(tag.first) != 0 ||
               kSettledOnNewPages.count(tag.first) != 0;
    }
    return false;
  });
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
  }
}

}  // namespace tooltest
