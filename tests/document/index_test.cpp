// The page directory index: the lazy walk, its ends, loops and failures.
#include "document/index.h"
#include "document/loop_guard.h"

#include "doc_fixture.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

using fixtures::ByteOrder;

class IndexTest : public DocTest, public ::testing::WithParamInterface<ByteOrder> {};

TEST_F(DocTest, NoPages) {
  OpenDocument(fixtures::TiffBuilder().Build());
  EXPECT_EQ(ZemTiffDocPageCount(doc), 0);
  EXPECT_EQ(doc->chainEnded, 1);
  EXPECT_EQ(ZemTiffError(doc), kErrNoSuchPage);
  EXPECT_EQ(Offsets(), std::vector<uint32_t>{0});
}

TEST_P(IndexTest, ThreePagesThenOnlyTheLastLinkAgain) {
  fixtures::TiffBuilder b = ChainOf(3, GetParam());
  OpenDocument(b.Build());
  memio::ResetCounts();

  EXPECT_EQ(ZemTiffDocPageCount(doc), 3);
  EXPECT_EQ(Offsets(), (std::vector<uint32_t>{0, b.IfdOffset(0), b.IfdOffset(1), b.IfdOffset(2)}));
  EXPECT_EQ(EntryCounts(), (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(doc->chainEnded, 1);
  EXPECT_EQ(memio::Count(memio::Op::Read), 6) << "a link and an entry count per page, and the last link";

  memio::ResetCounts();
  EXPECT_EQ(ZemTiffDocPageCount(doc), 3);
  EXPECT_EQ(memio::Count(memio::Op::Read), 1);
  EXPECT_EQ(memio::Count(memio::Op::Seek), 1);
}

TEST_P(IndexTest, PageCheckWalksOnlyAsFarAsAsked) {
  OpenDocument(ChainOf(5, GetParam()).Build());
  int32_t ended = -1;
  EXPECT_EQ(ZemTiffDocPageCheck(doc, 2, &ended), 2);
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(EntryCounts().size(), 3u);

  EXPECT_EQ(ZemTiffDocPageCheck(doc, 9, &ended), 5);
  EXPECT_EQ(ended, 1);

  memio::ResetCounts();
  EXPECT_EQ(ZemTiffDocPageCheck(doc, 0, nullptr), 5);
  EXPECT_EQ(ZemTiffDocPageCheck(doc, 4, nullptr), 5);
  EXPECT_EQ(memio::Count(memio::Op::Read), 0) << "pages already indexed are not read again";
}

INSTANTIATE_TEST_SUITE_P(Document, IndexTest, ::testing::Values(ByteOrder::Little, ByteOrder::Big),
                         [](const auto &info) { return info.param == ByteOrder::Big ? "Motorola" : "Intel"; });

// The second page's link is replaced by `link`; what follows it is cut off
// at `cut` bytes past the link's start when set.
struct EndCase {
  const char *name;
  ByteOrder order;
  enum { Value, FileSize, BeyondFile } kind;
  uint32_t link;
  std::optional<uint32_t> cut;
  int32_t pages;
};
void PrintTo(const EndCase &c, std::ostream *os) { *os << c.name; }

const EndCase kEndCases[] = {
    {"link_to_4", ByteOrder::Little, EndCase::Value, 4, {}, 2},
    {"link_negative", ByteOrder::Big, EndCase::Value, 0x80000008u, {}, 2},
    {"link_to_file_size", ByteOrder::Little, EndCase::FileSize, 0, {}, 2},
    {"link_beyond_file", ByteOrder::Big, EndCase::BeyondFile, 0, {}, 2},
    // Only the high half of the link is in the file: far beyond its end.
    {"link_crossing_end_motorola", ByteOrder::Big, EndCase::Value, 0xABCD0008u, 2, 2},
    {"link_at_file_end", ByteOrder::Little, EndCase::Value, 8, 0, 2},
};

class ChainEnd : public DocTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ChainEnd, CountsOnlyThePagesBefore) {
  const EndCase &c = GetParam();
  fixtures::TiffBuilder b = ChainOf(3, c.order);
  std::vector<uint8_t> bytes = b.Build();
  uint32_t link = b.IfdOffset(1) + 2 + 12 * 2;
  uint32_t value = c.link;
  if (c.kind == EndCase::FileSize) value = static_cast<uint32_t>(bytes.size());
  if (c.kind == EndCase::BeyondFile) value = static_cast<uint32_t>(bytes.size()) + 100;
  b.Put32(bytes, link, value);
  if (c.cut) bytes.resize(link + *c.cut);
  OpenDocument(bytes);

  EXPECT_EQ(ZemTiffDocPageCount(doc), c.pages);
  EXPECT_EQ(doc->chainEnded, 1);
  EXPECT_EQ(ZemTiffError(doc), kErrNoSuchPage);
}

INSTANTIATE_TEST_SUITE_P(Document, ChainEnd, ::testing::ValuesIn(kEndCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DocTest, LinkCrossingTheEndIsReadWithZeros) {
  // Page 2 sits at the end of the file; only two bytes of its link are
  // there, and those with zeros make the offset of page 3, placed first.
  fixtures::TiffBuilder b;
  size_t third = b.AddIfd({fixtures::Long(tiff::kTagImageWidth, {3})}, 8);
  size_t first = b.AddIfd({fixtures::Long(tiff::kTagImageWidth, {1})}, 40);
  size_t second = b.AddIfd({fixtures::Long(tiff::kTagImageWidth, {2})}, 80);
  b.FirstIfd(40);
  b.Ifd(first).nextIfd = second;
  b.Ifd(second).nextOffset = 0xABCD0008u;
  b.Ifd(third).nextOffset = 0;
  b.Truncate(80 + 2 + 12 + 2);
  OpenDocument(b.Build());
  EXPECT_EQ(ZemTiffDocPageCount(doc), 3);
  EXPECT_EQ(Offsets(), (std::vector<uint32_t>{0, 40, 80, 8}));
}

TEST_F(DocTest, ShortEntryCountRead) {
  fixtures::TiffBuilder b = ChainOf(1);
  std::vector<uint8_t> bytes = b.Build();
  b.Put32(bytes, 4, static_cast<uint32_t>(bytes.size() - 1));
  OpenDocument(bytes);
  EXPECT_EQ(ZemTiffDocPageCount(doc), kErrShortRead);
  EXPECT_EQ(ZemTiffError(doc), kErrShortRead);
  EXPECT_EQ(doc->chainEnded, 0);
}

struct LoopCase {
  const char *name;
  int pages;
  size_t lastLinksTo;  // directory index the last page links back to
};
void PrintTo(const LoopCase &c, std::ostream *os) { *os << c.name; }

const LoopCase kLoopCases[] = {
    {"self", 1, 0},
    {"to_first", 3, 0},
    {"to_middle", 4, 2},
    {"to_itself_late", 4, 3},
};

class Loop : public DocTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(Loop, EndsTheChainAtTheRepeat) {
  const LoopCase &c = GetParam();
  fixtures::TiffBuilder b = ChainOf(c.pages);
  b.Ifd(c.pages - 1).nextIfd = c.lastLinksTo;
  OpenDocument(b.Build());
  EXPECT_EQ(ZemTiffDocPageCount(doc), c.pages);
  EXPECT_EQ(doc->chainEnded, 1);
  EXPECT_EQ(ZemTiffError(doc), kErrNoSuchPage);
  EXPECT_EQ(ZemTiffDocPageCount(doc), c.pages) << "a second count meets the same repeat";

  // A guard that lost track takes the whole array in again and still sees it.
  ASSERT_NE(doc->loopGuard, nullptr);
  doc->loopGuard->stale = true;
  int32_t ended = 0;
  EXPECT_EQ(ZemTiffDocPageCheck(doc, 100, &ended), c.pages);
  EXPECT_EQ(ended, 1);
}

INSTANTIATE_TEST_SUITE_P(Document, Loop, ::testing::ValuesIn(kLoopCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Directories of no entries, back to back from offset 8: count, then link.
std::vector<uint8_t> LongChain(uint32_t pages, uint32_t lastLink) {
  std::vector<uint8_t> bytes(8 + 6 * size_t{pages}, 0);
  bytes[0] = bytes[1] = 'I';
  bytes[2] = 42;
  bytes[4] = 8;
  for (uint32_t i = 0; i < pages; ++i) {
    uint32_t at = 8 + 6 * i;
    uint32_t next = i + 1 == pages ? lastLink : at + 6;
    for (int k = 0; k < 4; ++k) bytes[at + 2 + k] = static_cast<uint8_t>(next >> (8 * k));
  }
  return bytes;
}

constexpr uint32_t kLongChainPages = 100000;

struct LongChainCase {
  const char *name;
  uint32_t lastLink;
};

class LongChainTest : public DocTest, public ::testing::WithParamInterface<LongChainCase> {};

TEST_P(LongChainTest, LongChainsCostTwoReadsPerPage) {
  OpenDocument(LongChain(kLongChainPages, GetParam().lastLink));
  memio::ResetCounts();
  EXPECT_EQ(ZemTiffDocPageCount(doc), static_cast<int32_t>(kLongChainPages));
  EXPECT_EQ(memio::Count(memio::Op::Read), static_cast<int>(2 * kLongChainPages));
  EXPECT_EQ(memio::Count(memio::Op::Seek), 1) << "directories back to back need only the first seek";
}

INSTANTIATE_TEST_SUITE_P(Document, LongChainTest,
                         ::testing::Values(LongChainCase{"EndsAtZero", 0}, LongChainCase{"LoopsToTheFirstPage", 8},
                                           LongChainCase{"LoopsToTheMiddle", 8 + 6 * (kLongChainPages / 2)}),
                         fixtures::ParamName());

struct WalkFailureCase {
  const char *name;
  memio::Op op;
  int32_t code;
};

class WalkFailure : public DocTest, public ::testing::WithParamInterface<WalkFailureCase> {};

// Each run fails the n-th call of its kind, until the walk makes fewer.
TEST_P(WalkFailure, FailedReadOrSeekIsRecordedAndTheWalkResumes) {
  fixtures::TiffBuilder b = ChainOf(3);
  std::vector<uint8_t> bytes = b.Build();
  const WalkFailureCase &failure = GetParam();
  for (int n = 1;; ++n) {
    SCOPED_TRACE(testing::Message() << "call " << n);
    ASSERT_NO_FATAL_FAILURE(StartAfresh());
    OpenDocument(bytes);
    memio::Fail(failure.op, n, failure.code);
    int32_t rc = ZemTiffDocPageCount(doc);
    if (rc == 3) break;  // the walk makes fewer than n such calls
    EXPECT_EQ(rc, failure.code);
    EXPECT_EQ(ZemTiffError(doc), failure.code);
    EXPECT_EQ(doc->chainEnded, 0);
    EXPECT_LE(EntryCounts().size(), Offsets().size());
    EXPECT_EQ(ZemTiffDocPageCount(doc), 3) << "what was indexed stays, the rest is read again";
    EXPECT_EQ(Offsets(), (std::vector<uint32_t>{0, b.IfdOffset(0), b.IfdOffset(1), b.IfdOffset(2)}));
    EXPECT_EQ(EntryCounts(), (std::vector<uint32_t>{0, 1, 2, 3}));
  }
}

INSTANTIATE_TEST_SUITE_P(Document, WalkFailure,
                         ::testing::Values(WalkFailureCase{"Read", memio::Op::Read, kErrReadFailed},
                                           WalkFailureCase{"Seek", memio::Op::Seek, kErrSeekFailed}),
                         fixtures::ParamName());

TEST_F(DocTest, LinkPosition) {
  OpenDocument(ChainOf(2).Build());
  ASSERT_EQ(ZemTiffDocPageCount(doc), 2);
  const struct {
    int32_t page;
    uint32_t ifd;
    uint16_t entries;
    uint32_t link;
  } cases[] = {
      {0, 0, 0, 4},
      {1, 100, 3, 100 + 2 + 36},
      {2, 100, 0xFFFF, 100 + 2 - 12},             // the entry count is signed
      {2, 0xFFFFFFF0u, 2, 0xFFFFFFF0u + 2 + 24},  // wraps in 32 bits
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.page);
    if (c.page > 0) {
      ASSERT_EQ(tag_set_value(doc->ifdOffsets, c.page, c.ifd), 0);
      ASSERT_EQ(ZemtTagSetValues(doc->ifdEntryCounts, c.page, ZEMT_TYPE_SHORT, 1, &c.entries), 0);
    }
    EXPECT_EQ(index_link_position(doc, c.page), c.link);
  }
}

TEST_F(DocTest, NextIfdFromPageOpen) {
  fixtures::TiffBuilder b = ChainOf(3);
  std::vector<uint8_t> bytes = b.Build();
  OpenDocument(bytes);
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  ASSERT_EQ(ZemTiffDocPageCheck(doc, 1, nullptr), 1);  // pages 1 known, page 2 not yet
  const struct {
    int32_t page;
    uint32_t next;
    std::vector<uint32_t> offsets;
    int32_t ended;
  } cases[] = {
      {1, 4, {0, b.IfdOffset(0)}, 1},
      {1, size, {0, b.IfdOffset(0)}, 1},
      {1, b.IfdOffset(0), {0, b.IfdOffset(0)}, 1},  // back to an IFD held
      {1, b.IfdOffset(1), {0, b.IfdOffset(0), b.IfdOffset(1)}, 0},
      {1, b.IfdOffset(2), {0, b.IfdOffset(0), b.IfdOffset(1)}, 0},  // known already: kept
      {3, b.IfdOffset(2), {0, b.IfdOffset(0), b.IfdOffset(1)}, 0},  // not next to the known pages
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.page << " -> " << c.next);
    doc->chainEnded = 0;
    index_note_next_ifd(doc, c.page, c.next);
    EXPECT_EQ(Offsets(), c.offsets);
    EXPECT_EQ(doc->chainEnded, c.ended);
  }
  EXPECT_EQ(ZemTiffDocPageCount(doc), 3);
}

}  // namespace

// A directory that an edit took out of the chain keeps its old link; a chain
// that leads back to it loops as surely as one that leads back to a page of
// the index, for the walk and for the link page open learns.
TEST_F(DocTest, DirectoriesTakenOutOfTheChainStillEndIt) {
  fixtures::TiffBuilder b = ChainOf(2);
  b.Ifd(1).nextIfd = 0;  // page 2 leads back to page 1
  std::vector<uint8_t> bytes = b.Build();
  OpenDocument(bytes);
  ASSERT_EQ(ZemTiffDocPageCount(doc), 2);
  // Page 1 rewritten elsewhere: the index names a new directory for it.
  const uint32_t rewritten = static_cast<uint32_t>(bytes.size()) - 4;
  ASSERT_EQ(tag_set_value(doc->ifdOffsets, 1, rewritten), 0);
  index_stored(doc, rewritten, kEntriesUnknown);
  doc->chainEnded = 0;
  index_note_next_ifd(doc, 2, b.IfdOffset(0));
  EXPECT_EQ(Offsets().size(), 3u) << "the old page 1 must not come back as a third page";
  EXPECT_EQ(doc->chainEnded, 1);
  EXPECT_EQ(ZemTiffDocPageCount(doc), 2);
}

// A host may raise the count of the IFD offset array (property 0x902) past
// anything a file could hold: each page's directory needs an offset of its
// own between the header and the end of the file. The walk refuses such an
// array at once, whatever it is asked for, instead of reading every value.
struct RaisedCountCase {
  const char *name;
  uint32_t count;
};
void PrintTo(const RaisedCountCase &c, std::ostream *os) { *os << c.name; }

class RaisedOffsetCount : public DocTest, public ::testing::WithParamInterface<RaisedCountCase> {};

TEST_P(RaisedOffsetCount, FailsAtOnceAsNoTiffFile) {
  OpenDocument(ChainOf(3).Build());
  ASSERT_EQ(ZemtTagSetCount(doc->ifdOffsets, GetParam().count), 0);
  memio::ResetCounts();

  EXPECT_EQ(ZemTiffDocPageCount(doc), kErrNotTiff);
  EXPECT_EQ(ZemTiffError(doc), kErrNotTiff);
  int32_t ended = -1;
  EXPECT_EQ(ZemTiffDocPageCheck(doc, 2, &ended), kErrNotTiff);
  TiffPage *page = nullptr;
  EXPECT_EQ(ZemTiffPageOpen(doc, &page, 1, 0), kErrNotTiff);
  EXPECT_EQ(page, nullptr);
  EXPECT_EQ(ZemTiffDocPageDelete(doc, 1, 1), kErrNotTiff);
  EXPECT_EQ(ZemTiffDocPageMove(doc, 1, 1, 3), kErrNotTiff);
  EXPECT_EQ(memio::Count(memio::Op::Read) + memio::Count(memio::Op::Write), 0) << "nothing of the file is touched";
  EXPECT_EQ(doc->chainEnded, 0) << "the chain's end was not met";
}

TEST_F(DocTest, OffsetCountTheFileCanHoldIsWalked) {
  const std::vector<uint8_t> bytes = ChainOf(3).Build();
  OpenDocument(bytes);
  // Every offset from the header to the end of the file could start a page.
  const auto capacity = static_cast<uint32_t>(bytes.size() - tiff::kHeaderSize);
  ASSERT_EQ(ZemtTagSetCount(doc->ifdOffsets, capacity + 1), 0);
  EXPECT_NE(ZemTiffDocPageCount(doc), kErrNotTiff);
}

INSTANTIATE_TEST_SUITE_P(Document, RaisedOffsetCount,
                         ::testing::Values(RaisedCountCase{"fifty_million", 50000000u},
                                           RaisedCountCase{"three_billion", 3000000000u}),
                         fixtures::ParamName());
