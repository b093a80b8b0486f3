// The oracle's document state tells documents apart by what a reader sees:
// the same pages compare equal wherever they lie, a changed byte of a strip
// or a tag value does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oracle/oracle.h"
#include "support/tiff_vocabulary.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace {

std::string scratch(const std::string &name) { return ::testing::TempDir() + "/document_state_" + name + ".tif"; }

// Two strip pages; the directory of the first goes before or after the blobs.
std::vector<uint8_t> two_pages(uint8_t firstByte, uint32_t width, bool directoriesFirst) {
  fixtures::TiffBuilder builder;
  if (directoriesFirst) builder.AddBlob(std::vector<uint8_t>(64, 0));  // moves every blob behind a gap
  builder.AddStripPage({std::vector<uint8_t>(16, firstByte), std::vector<uint8_t>(16, 2)},
                       fixtures::BasicImageTags(width, 2, 8, 1, 1));
  builder.AddStripPage({std::vector<uint8_t>(8, 3)}, fixtures::BasicImageTags(8, 1, 8, 1, 1));
  return builder.Build();
}

TEST(DocumentState, SamePagesElsewhereCompareEqual) {
  const oracle::DocumentState a = oracle::ReadDocumentState(two_pages(1, 16, false), scratch("a"));
  const oracle::DocumentState b = oracle::ReadDocumentState(two_pages(1, 16, true), scratch("b"));
  ASSERT_TRUE(a.opened) << oracle::DescribeState(a);
  ASSERT_EQ(a.pages.size(), 2u);
  EXPECT_EQ(a.pages[0].pieces.size(), 2u);
  EXPECT_EQ(a.pages[0].tags.at(tiff::kTagImageWidth), "16");
  EXPECT_EQ(a, b) << oracle::DescribeState(a) << "\n" << oracle::DescribeState(b);
}

TEST(DocumentState, DataAndTagsTellDocumentsApart) {
  const oracle::DocumentState base = oracle::ReadDocumentState(two_pages(1, 16, false), scratch("base"));
  EXPECT_NE(base, oracle::ReadDocumentState(two_pages(9, 16, false), scratch("data")));
  EXPECT_NE(base, oracle::ReadDocumentState(two_pages(1, 8, false), scratch("width")));
  const oracle::DocumentState unreadable = oracle::ReadDocumentState(std::vector<uint8_t>{1, 2, 3}, scratch("junk"));
  EXPECT_FALSE(unreadable.opened);
  EXPECT_NE(base, unreadable);
}

}  // namespace
