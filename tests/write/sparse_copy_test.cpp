// A sparse page copied through page read and page write, as a host copies
// it: every strip and tile lands at its index, the empty ones at offset 0
// with a count of 0, for libtiff and for the driver alike.
#include <gtest/gtest.h>

#include <tuple>

#include "fixtures/sparse_page.h"
#include "write_fixture.h"

namespace {

using fixtures::ByteOrder;
using fixtures::SparseCase;

class SparseCopyTest : public WriteTest {
 protected:
  // Page 1 copied into a new page 2, every result of page read handed to
  // page write.
  void CopyFirstPage(bool tiled) {
    TiffPage *from = OpenPage(1, kPageModeRaw);
    TiffPage *to = OpenPage(2, kPageModeInsert);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    // The tags that describe the image and its pieces.
    std::vector<uint32_t> ids = {tiff::kTagImageWidth, tiff::kTagImageLength, tiff::kTagBitsPerSample,
                                 tiff::kTagCompression, tiff::kTagPhotometric};
    if (tiled) {
      ids.insert(ids.end(),
                 {tiff::kTagTileWidth, tiff::kTagTileLength, tiff::kTagTileOffsets, tiff::kTagTileByteCounts});
    } else {
      ids.insert(ids.end(), {tiff::kTagRowsPerStrip, tiff::kTagStripOffsets, tiff::kTagStripByteCounts});
    }
    ASSERT_NO_FATAL_FAILURE(CopyTagValues(from, to, ids));
    ASSERT_NO_FATAL_FAILURE(CopyData(from, to));
    ASSERT_EQ(ZemTiffPageClose(from), 0);
    ASSERT_EQ(ZemTiffPageClose(to), 0);
  }
};

class SparseCopy : public SparseCopyTest, public ::testing::WithParamInterface<std::tuple<SparseCase, ByteOrder>> {};

TEST_P(SparseCopy, EveryPieceKeepsItsIndex) {
  const auto &[c, order] = GetParam();
  const fixtures::SparsePage sparse = fixtures::MakeSparsePage(c);
  fixtures::TiffBuilder b(order);
  fixtures::AddSparsePage(b, sparse);
  OpenDocument(b.Build(), false);
  ASSERT_NO_FATAL_FAILURE(CopyFirstPage(c.tiled));

  const oracle::DocumentState state = oracle::ReadDocumentState(SaveForLibtiff());
  ASSERT_EQ(state.pages.size(), 2u) << oracle::DescribeState(state);
  EXPECT_TRUE(state.messages.empty()) << oracle::DescribeState(state);
  for (const oracle::PageState &page : state.pages) {
    EXPECT_FALSE(page.unreadablePieces);
    EXPECT_EQ(page.pieces, sparse.pieces);
  }
  const uint32_t countsTag = c.tiled ? tiff::kTagTileByteCounts : tiff::kTagStripByteCounts;
  EXPECT_EQ(state.pages[1].tags.at(countsTag), state.pages[0].tags.at(countsTag));

  // The driver reads the copy as it read the source: one entry per piece,
  // the empty ones at offset 0.
  TiffPage *copy = OpenPage(2, kPageModeRaw);
  ASSERT_NE(copy, nullptr);
  const std::vector<uint32_t> offsets = Values(Tag(copy, c.tiled ? tiff::kTagTileOffsets : tiff::kTagStripOffsets));
  ASSERT_EQ(offsets.size(), sparse.pieces.size());
  for (size_t k : c.empty) EXPECT_EQ(offsets[k], 0u) << "piece " << k;
  EXPECT_EQ(Values(Tag(copy, countsTag)).size(), sparse.pieces.size());
  const fixtures::ReadResults read = fixtures::ReadUntilTheEnd(copy, 4096);
  EXPECT_EQ(read.results, fixtures::SparseReadResults(sparse));
  EXPECT_EQ(read.bytes, fixtures::AllBytes(sparse));
  ASSERT_EQ(ZemTiffPageClose(copy), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SparseCopy, fixtures::SparseCasesInBothOrders(), fixtures::ParamName());

// A strip of 0 bytes that its writer left at an offset of some data is
// copied as an empty strip: at offset 0, not where the source had it.
TEST_F(SparseCopyTest, AStripWithoutBytesIsRecordedAtOffset0) {
  const std::vector<uint8_t> first = Pattern(21, 1), unused = Pattern(9, 2), last = Pattern(30, 3);
  fixtures::TiffBuilder b;
  const std::vector<uint32_t> offsets = {b.AddBlob(first), b.AddBlob(unused), b.AddBlob(last)};
  std::vector<fixtures::Entry> entries = fixtures::BasicImageTags(16, 12, 8, tiff::kCompressionPackBits, 4);
  entries.insert(entries.begin() + 5, fixtures::Long(tiff::kTagStripOffsets, offsets));
  entries.push_back(fixtures::Long(tiff::kTagStripByteCounts, {21, 0, 30}));
  b.AddIfd(entries);
  OpenDocument(b.Build(), false);
  ASSERT_NO_FATAL_FAILURE(CopyFirstPage(false));

  TiffPage *copy = OpenPage(2, kPageModeRaw);
  ASSERT_NE(copy, nullptr);
  const std::vector<uint32_t> copied = Values(Tag(copy, tiff::kTagStripOffsets));
  ASSERT_EQ(copied.size(), 3u);
  EXPECT_EQ(copied[1], 0u);
  EXPECT_NE(copied[2], 0u);
  EXPECT_EQ(Values(Tag(copy, tiff::kTagStripByteCounts)), (std::vector<uint32_t>{21, 0, 30}));
  ASSERT_EQ(ZemTiffPageClose(copy), 0);
  const oracle::DocumentState state = oracle::ReadDocumentState(SaveForLibtiff());
  ASSERT_EQ(state.pages.size(), 2u) << oracle::DescribeState(state);
  EXPECT_TRUE(state.messages.empty()) << oracle::DescribeState(state);
  EXPECT_EQ(state.pages[1].pieces, (std::vector<std::vector<uint8_t>>{first, {}, last}));
}

}  // namespace
