// The rewrite on close copies a sparse page through page read and page
// write: libtiff reads the same pieces at every index after it, the empty
// ones included.
#include <gtest/gtest.h>

#include <tuple>

#include "fixtures/settings_file.h"
#include "fixtures/sparse_page.h"
#include "oracle/oracle.h"
#include "rewrite_fixture.h"

namespace {

using fixtures::ByteOrder;
using fixtures::SparseCase;

// Settings are read once per process: this program's say "Recompress" = 0,
// so that only property 0x920 asks for the rewrite.
const bool kSparseSettingsInstalled = fixtures::InstallSettings("zem_rewrite", "Recompress=0\n");

class SparseRewrite : public rewrite::RewriteTest,
                      public ::testing::WithParamInterface<std::tuple<SparseCase, ByteOrder>> {};

TEST_P(SparseRewrite, KeepsEveryPieceAtItsIndex) {
  ASSERT_TRUE(kSparseSettingsInstalled);
  const auto &[c, order] = GetParam();
  const fixtures::SparsePage sparse = fixtures::MakeSparsePage(c);
  fixtures::TiffBuilder b(order);
  b.AddStripPage({std::vector<uint8_t>(16, 7)}, fixtures::BasicImageTags(16, 1));
  fixtures::AddSparsePage(b, sparse);
  fixtures::PutBytes(DocPath(), b.Build());
  const oracle::DocumentState before = oracle::ReadDocumentState(DocPath().string());
  ASSERT_EQ(before.pages.size(), 2u) << oracle::DescribeState(before);
  ASSERT_EQ(before.pages[1].pieces, sparse.pieces) << "libtiff reads the source's pieces";

  ASSERT_EQ(Open(DocPath()), 0);
  ASSERT_NO_FATAL_FAILURE(DeletePages(1, 1));
  ASSERT_NO_FATAL_FAILURE(AskForRewrite());
  ASSERT_EQ(ZemTiffDocClose(doc), 0) << ZemTiffError(doc);
  ExpectNoTemporaryFile();

  const oracle::DocumentState after = oracle::ReadDocumentState(DocPath().string());
  ASSERT_EQ(after.pages.size(), 1u) << oracle::DescribeState(after);
  EXPECT_TRUE(after.messages.empty()) << oracle::DescribeState(after);
  EXPECT_EQ(after.pages[0].pieces, sparse.pieces);
  EXPECT_EQ(after.pages[0], before.pages[1]) << oracle::DescribeState(after) << "\n" << oracle::DescribeState(before);

  // The driver reads the rewritten page as it read the source page.
  ASSERT_EQ(Open(DocPath()), 0);
  TiffPage *page = nullptr;
  ASSERT_EQ(ZemTiffPageOpen(doc, &page, 1, kPageModeRaw), 0);
  const fixtures::ReadResults read = fixtures::ReadUntilTheEnd(page, 4096);
  EXPECT_EQ(read.results, fixtures::SparseReadResults(sparse));
  EXPECT_EQ(read.bytes, fixtures::AllBytes(sparse));
  EXPECT_EQ(ZemTiffPageClose(page), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SparseRewrite, fixtures::SparseCasesInBothOrders(), fixtures::ParamName());

}  // namespace
