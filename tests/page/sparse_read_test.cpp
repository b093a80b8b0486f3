// Sparse pages: every strip and tile is delivered at its index, an empty one
// as its boundary alone, and the ones after it follow.
#include <tuple>

#include "fixtures/sparse_page.h"
#include "page_fixture.h"

namespace {

using fixtures::ByteOrder;
using fixtures::SparseCase;

class SparseReadTest : public PageTest, public ::testing::WithParamInterface<std::tuple<SparseCase, ByteOrder>> {
 protected:
  // The case's page, alone in a document of the case's byte order.
  PagePtr OpenSparsePage(uint32_t mode) {
    const auto &[c, order] = GetParam();
    sparse = fixtures::MakeSparsePage(c);
    fixtures::TiffBuilder b(order);
    fixtures::AddSparsePage(b, sparse);
    OpenDocument(b.Build());
    return Open(1, mode);
  }

  fixtures::SparsePage sparse;
};

TEST_P(SparseReadTest, EveryPieceAtItsIndex) {
  const SparseCase &c = std::get<0>(GetParam());
  PagePtr page = OpenSparsePage(kPageModeRead);
  ASSERT_NE(page, nullptr);

  const fixtures::ReadResults read = fixtures::ReadUntilTheEnd(page.get(), 4096);
  EXPECT_EQ(read.results, fixtures::SparseReadResults(sparse));
  EXPECT_EQ(read.bytes, fixtures::AllBytes(sparse));
  EXPECT_EQ(ZemTiffError(doc), kErrDataExhausted);

  // Open leaves a first strip at offset 0 as it is: the header is no data.
  ZemtTag *counts = Tag(page.get(), c.tiled ? tiff::kTagTileByteCounts : tiff::kTagStripByteCounts);
  std::vector<uint32_t> sizes;
  for (const auto &piece : sparse.pieces) sizes.push_back(static_cast<uint32_t>(piece.size()));
  EXPECT_EQ(Values(counts), sizes);
}

// A small buffer splits the pieces; an empty one still gives its boundary.
TEST_P(SparseReadTest, SmallBufferKeepsTheBoundaries) {
  const SparseCase &c = std::get<0>(GetParam());
  PagePtr page = OpenSparsePage(kPageModeRaw);
  ASSERT_NE(page, nullptr);

  const fixtures::ReadResults read = fixtures::ReadUntilTheEnd(page.get(), 8);
  std::vector<std::vector<uint8_t>> pieces(1);
  size_t at = 0;
  int zeros = 0;
  for (int32_t n : read.results) {
    if (n == 0 && ++zeros == (c.tiled ? 2 : 1)) {
      pieces.emplace_back();
      zeros = 0;
    }
    if (n <= 0) continue;
    EXPECT_LE(n, 8);
    EXPECT_EQ(zeros, 0) << "a tile boundary is two zeros";
    pieces.back().insert(pieces.back().end(), read.bytes.begin() + at, read.bytes.begin() + at + n);
    at += n;
  }
  EXPECT_EQ(read.results.back(), -1);
  EXPECT_EQ(pieces, sparse.pieces);
}

INSTANTIATE_TEST_SUITE_P(Page, SparseReadTest, fixtures::SparseCasesInBothOrders(), fixtures::ParamName());

}  // namespace
