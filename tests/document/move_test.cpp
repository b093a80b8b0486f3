// Page move: the pages whose place changes get copies of their directory
// blocks past the old end of the file, and one link before them switches the
// chain over; libtiff and a fresh handle read the new order.
#include <algorithm>
#include <tuple>

#include "document/index.h"
#include "edit_fixture.h"
#include "page/tiff_page.h"

namespace {

using fixtures::ByteOrder;

struct MoveCase {
  const char *name;
  int pages, first, last, dest;
  PageOrder after;
};

const MoveCase kMoves[] = {
    {"three_four_before_one", 5, 3, 4, 1, {3, 4, 1, 2, 5}},
    {"one_to_the_end_of_three", 3, 1, 1, 4, {2, 3, 1}},
    {"first_two_to_the_end", 5, 1, 2, 6, {3, 4, 5, 1, 2}},
    {"last_before_second", 5, 5, 5, 2, {1, 5, 2, 3, 4}},
    {"second_before_fifth", 5, 2, 2, 5, {1, 3, 4, 2, 5}},
    {"all_but_the_first_before_it", 5, 2, 5, 1, {2, 3, 4, 5, 1}},
    {"second_of_two_before_first", 2, 2, 2, 1, {2, 1}},
};

class MoveTest : public EditTest, public ::testing::WithParamInterface<std::tuple<MoveCase, ByteOrder>> {};

TEST_P(MoveTest, CopiesTheSpanAndSwitchesOneLink) {
  const auto &[c, order] = GetParam();
  const Original original = OpenDistinctPages(c.pages, order);
  ASSERT_EQ(original.state.pages.size(), static_cast<size_t>(c.pages)) << oracle::DescribeState(original.state);
  const IndexArrays &old = original.index;

  ASSERT_EQ(ZemTiffDocPageMove(doc, c.first, c.last, c.dest), 0);
  EXPECT_EQ(memio::Count(memio::Op::Write), 2) << "the copies in one write, then the link";
  EXPECT_EQ(doc->pagesDeleted, 0);
  const std::vector<uint8_t> bytes = Bytes();
  EXPECT_EQ(doc->fileEnd, bytes.size());
  ExpectDocument(bytes, Reordered(original.state, c.after));

  const IndexArrays now = WholeIndex();
  ASSERT_EQ(now.offsets.size(), old.offsets.size());
  const int lo = std::min(c.first, c.dest), hi = std::max(c.last, c.dest - 1);
  for (int place = 1; place <= c.pages; ++place) {
    SCOPED_TRACE("place " + std::to_string(place));
    const auto oldPage = static_cast<size_t>(c.after[static_cast<size_t>(place - 1)]);
    const uint32_t at = now.offsets[static_cast<size_t>(place)];
    EXPECT_EQ(now.entryCounts[static_cast<size_t>(place)], old.entryCounts[oldPage]);
    if (place < lo || place > hi) {
      EXPECT_EQ(at, old.offsets[oldPage]) << "a page that keeps its place keeps its directory";
      continue;
    }
    EXPECT_GE(at, original.bytes.size());
    EXPECT_EQ(at % 2, 0u);
    // The copy is the old block, its entries and their value fields as they were.
    const uint32_t entries = tiff::kEntryCountSize + tiff::kEntrySize * old.entryCounts[oldPage];
    ASSERT_LE(at + entries, bytes.size());
    EXPECT_TRUE(
        std::equal(bytes.begin() + at, bytes.begin() + at + entries, original.bytes.begin() + old.offsets[oldPage]));
  }

  // Below the copies the file is the original but for the link before the span.
  const uint32_t link = LinkBefore(old, lo);
  EXPECT_EQ(original.builder.Get32(bytes, link), now.offsets[static_cast<size_t>(lo)]);
  std::vector<uint8_t> below(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(original.bytes.size()));
  std::copy_n(original.bytes.begin() + link, tiff::kLinkSize, below.begin() + link);
  EXPECT_EQ(below, original.bytes);

  // The driver itself reads each page at its new place.
  for (int place = 1; place <= c.pages; ++place) {
    TiffPage *page = nullptr;
    ASSERT_EQ(ZemTiffPageOpen(doc, &page, place, kPageModeRead), 0);
    const int oldPage = c.after[static_cast<size_t>(place - 1)];
    EXPECT_EQ(Values(Tag(page, tiff::kTagImageWidth)), std::vector<uint32_t>{static_cast<uint32_t>(4 + oldPage % 8)});
    EXPECT_EQ(ZemTiffPageClose(page), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Document, MoveTest, ::testing::Combine(::testing::ValuesIn(kMoves), fixtures::BothOrders()),
                         fixtures::ParamName());

struct UnchangedCase {
  const char *name;
  int first, last, dest;
  int32_t result;
};

// On a document of five pages.
const UnchangedCase kUnchanged[] = {
    {"dest_after_the_run", 2, 3, 4, 0},
    {"last_page_to_the_end", 5, 5, 6, 0},
    {"every_page_to_the_end", 1, 5, 6, 0},
    {"dest_inside_the_run", 2, 4, 3, kErrNoSuchPage},
    {"dest_at_the_run_start", 2, 4, 2, kErrNoSuchPage},
    {"dest_at_the_run_end", 2, 4, 4, kErrNoSuchPage},
    {"page_zero", 0, 1, 3, kErrNoSuchPage},
    {"negative_first", -1, 2, 4, kErrNoSuchPage},
    {"last_before_first", 3, 2, 1, kErrNoSuchPage},
    {"beyond_the_last_page", 4, 6, 1, kErrNoSuchPage},
    {"dest_beyond_the_end", 1, 1, 7, kErrNoSuchPage},
    {"dest_zero", 2, 2, 0, kErrNoSuchPage},
    {"dest_negative", 2, 2, -5, kErrNoSuchPage},
};

class MoveUnchanged : public EditTest, public ::testing::WithParamInterface<std::tuple<UnchangedCase, ByteOrder>> {};

TEST_P(MoveUnchanged, WritesNothing) {
  // A lambda cannot take a structured binding in every compiler of the build.
  const auto &c = std::get<0>(GetParam());
  const fixtures::ByteOrder order = std::get<1>(GetParam());
  const Original original = OpenDistinctPages(5, order);
  ExpectNothingWritten(original, c.result, [&] { return ZemTiffDocPageMove(doc, c.first, c.last, c.dest); });
}

INSTANTIATE_TEST_SUITE_P(Document, MoveUnchanged,
                         ::testing::Combine(::testing::ValuesIn(kUnchanged), fixtures::BothOrders()),
                         fixtures::ParamName());

// A directory cut by the end of the file has no whole block to copy.
TEST_F(EditTest, DirectoryCutByTheEndFailsBeforeAnyWrite) {
  const struct { int first, last, dest; } moves[] = {{3, 3, 1}, {1, 1, 4}};
  for (const auto &m : moves) {
    ASSERT_NO_FATAL_FAILURE(StartAfresh());
    std::vector<uint8_t> cut = ChainOf(3).Build();
    cut.resize(cut.size() - 2);
    OpenDocument(cut);
    ASSERT_EQ(ZemTiffDocPageCount(doc), 3);
    memio::ResetCounts();
    EXPECT_EQ(ZemTiffDocPageMove(doc, m.first, m.last, m.dest), kErrShortRead);
    EXPECT_EQ(ZemTiffError(doc), kErrShortRead);
    EXPECT_EQ(memio::Count(memio::Op::Write), 0);
    EXPECT_EQ(Bytes(), cut);
  }
}

// A count read as negative places the link before the directory; such a
// page cannot be copied or linked.
TEST_F(EditTest, NegativeEntryCountIsRefused) {
  fixtures::TiffBuilder builder = ChainOf(2);
  std::vector<uint8_t> bytes = builder.Build();
  builder.Put16(bytes, builder.IfdOffset(1), 0x8000);
  OpenDocument(bytes);
  ASSERT_EQ(ZemTiffDocPageCount(doc), 2);
  memio::ResetCounts();
  EXPECT_EQ(ZemTiffDocPageMove(doc, 2, 2, 1), kErrNoSuchPage);
  EXPECT_EQ(memio::Count(memio::Op::Write), 0);
  EXPECT_EQ(Bytes(), bytes);
}

// Copies that would end past 2^31 - 1 are refused before anything is
// written; the end of the file is set close to the limit by hand. From an
// odd end the copies start one byte on, which alone carries them past it.
TEST_F(EditTest, CopiesPastTheLimitAreRefused) {
  const Original original = OpenDistinctPages(3, ByteOrder::Little);
  // Should a write get through after all, it costs no 2 GB of memory.
  memio::SetLarge(original.bytes.size());
  uint32_t copies = 0;
  for (size_t page = 1; page <= 3; ++page)
    copies += static_cast<uint32_t>(tiff::directory_size(original.index.entryCounts[page]));
  for (uint32_t end : {tiff::kMaxFileOffset - copies, tiff::kMaxFileOffset - 10}) {
    SCOPED_TRACE(end);
    doc->fileEnd = end;
    memio::ResetCounts();
    ExpectNothingWritten(original, kErr2GBLimit, [&] { return ZemTiffDocPageMove(doc, 3, 3, 1); });
  }
}

class CurrentIfd : public EditTest, public ::testing::WithParamInterface<ByteOrder> {};

// A read page open across moves finds its directory by the offset it had.
TEST_P(CurrentIfd, FollowsTheCopiesOfMovedDirectories) {
  const Original original = OpenDistinctPages(5, GetParam());
  const IndexArrays &old = original.index;
  EXPECT_EQ(index_current_ifd(doc, old.offsets[3]), old.offsets[3]) << "before any move";

  TiffPage *page = nullptr;
  ASSERT_EQ(ZemTiffPageOpen(doc, &page, 3, kPageModeRead), 0);
  ASSERT_EQ(page->ifdOffset, old.offsets[3]);

  ASSERT_EQ(ZemTiffDocPageMove(doc, 3, 3, 1), 0);  // 3 1 2 4 5
  EXPECT_EQ(index_current_ifd(doc, page->ifdOffset), Offsets()[1]);
  EXPECT_EQ(index_current_ifd(doc, old.offsets[1]), Offsets()[2]);
  EXPECT_EQ(index_current_ifd(doc, old.offsets[4]), old.offsets[4]) << "a page that kept its place";
  EXPECT_EQ(index_current_ifd(doc, 12345), 12345u) << "never a directory";

  ASSERT_EQ(ZemTiffDocPageMove(doc, 1, 1, 6), 0);  // 1 2 4 5 3
  EXPECT_EQ(index_current_ifd(doc, page->ifdOffset), Offsets()[5]) << "two moves in a row";
  EXPECT_EQ(index_current_ifd(doc, old.offsets[1]), Offsets()[1]);
  EXPECT_EQ(index_current_ifd(doc, old.offsets[5]), Offsets()[4]);

  EXPECT_EQ(ZemTiffPageClose(page), 0);
  ExpectDocument(Bytes(), Reordered(original.state, {1, 2, 4, 5, 3}));
}

INSTANTIATE_TEST_SUITE_P(Document, CurrentIfd, fixtures::BothOrders(), fixtures::ParamName());

}  // namespace
