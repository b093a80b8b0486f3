// ZemTiffPageCopyTags: a page copied into another document carries the
// blocks its tags point at, and its close writes them anew. Each case shows
// one rule of the carrying: blocks within others keep their place relative
// to them, a block a tag points at twice is written once, a tag the host
// changes after the copy is the host's, a block that cannot be carried fails
// the copy with the tag named and the copy's close links nothing, and the
// sub-directories of a damaged order of entries come out in tag order.
#include <algorithm>
#include <set>
#include <string>

#include "fixtures/carried_documents.h"
#include "fixtures/files.h"
#include "frame/raw_directory.h"
#include "oracle/oracle.h"
#include "page_fixture.h"

namespace {

using fixtures::ByteOrder;

constexpr uint32_t kFarAway = 0x00FFFF00;
constexpr uint32_t kCopyFlags = kOpenFlagCreate | kOpenFlagAlwaysCreate | 2;
constexpr const char *kTargetName = "copy.tif";

class CarriedBlocks : public PageTest {
 protected:
  void TearDown() override {
    if (target != nullptr) ZemTiffFree(target);
    PageTest::TearDown();
  }

  // A new, empty document in the memory table to copy pages into, in place
  // of the one before.
  void OpenTarget() {
    if (target != nullptr) ZemTiffFree(target);
    target = nullptr;
    ASSERT_EQ(ZemTiffNew(&target), 0);
    ASSERT_EQ(memio::Install(target), 0);
    ZemtTagList *props = ZemTiffDocTags(target);
    ASSERT_EQ(ZemtTagSetValues(ZemtTagListFind(props, kPropPath), 0, ZEMT_TYPE_ASCII, 0, kTargetName), 0);
    ASSERT_EQ(ZemtTagSetLong(ZemtTagListFind(props, kPropOpenFlags), kCopyFlags), 0);
    ASSERT_EQ(ZemTiffDocOpen(target), 0);
  }

  // Copies page `number` of the document into a new last page of the
  // target: the copy's result, then its close's in *closed.
  int32_t CopyPage(int32_t number, int32_t *closed, bool withData = true) {
    TiffPage *from = nullptr, *to = nullptr;
    EXPECT_EQ(ZemTiffPageOpen(doc, &from, number, kPageModeRaw), 0);
    EXPECT_EQ(ZemTiffPageOpen(target, &to, 1000, kPageModeInsert | kPageModeCopy), 0);
    const int32_t copied = ZemTiffPageCopyTags(from, to);
    std::vector<uint8_t> block(4096);
    for (int32_t got = 0; withData && copied == 0 && (got = ZemTiffPageRead(from, block.data(), 4096)) >= 0;)
      ZemTiffPageWrite(to, block.data(), static_cast<uint32_t>(got));
    EXPECT_EQ(ZemTiffPageClose(from), 0);
    *closed = ZemTiffPageClose(to);
    return copied;
  }

  oracle::DocumentState StateOf(const std::vector<uint8_t> &bytes) {
    return oracle::ReadDocumentState(bytes, fixtures::ScratchPath("carried_blocks"));
  }

  // The values of tag `id` of page `number` of the target, as its directory holds them.
  std::vector<uint32_t> TargetValues(int32_t number, uint32_t id) {
    TiffPage *page = nullptr;
    EXPECT_EQ(ZemTiffPageOpen(target, &page, number, kPageModeRaw), 0);
    std::vector<uint32_t> values = page == nullptr ? std::vector<uint32_t>{} : Values(Tag(page, id));
    ZemTiffPageClose(page);
    return values;
  }

  TiffDoc *target = nullptr;
};

// A stream that is a strip, and tables inside a stream: the copy's stream is
// the copy's strip, and each table lies as far into the stream as before.
TEST_F(CarriedBlocks, BlocksWithinAPieceOrAnotherBlockKeepTheirPlaceInIt) {
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    SCOPED_TRACE(fixtures::NameOf(order));
    ASSERT_NO_FATAL_FAILURE(StartAfresh());
    OpenDocument(fixtures::CarriedBlocksDocument(order));
    ASSERT_NO_FATAL_FAILURE(OpenTarget());
    int32_t closed = 0;
    for (int32_t page : {4, 5}) {
      ASSERT_EQ(CopyPage(page, &closed), 0);
      ASSERT_EQ(closed, 0);
    }
    for (int32_t page : {1, 2}) {
      PagePtr source = Open(page + 3, kPageModeRaw);
      const uint32_t stream = Values(Tag(source.get(), tiff::kTagJpegInterchangeFormat))[0];
      const uint32_t strip = Values(Tag(source.get(), tiff::kTagStripOffsets))[0];
      const uint32_t newStream = TargetValues(page, tiff::kTagJpegInterchangeFormat)[0];
      const uint32_t newStrip = TargetValues(page, tiff::kTagStripOffsets)[0];
      // Page 5's stream is its strip; page 4's lies apart, anywhere.
      if (stream == strip) {
        EXPECT_EQ(newStream, newStrip) << "page " << page;
      }
      for (uint32_t tables : {tiff::kTagJpegQTables, tiff::kTagJpegDCTables, tiff::kTagJpegACTables}) {
        const std::vector<uint32_t> was = Values(Tag(source.get(), tables)), is = TargetValues(page, tables);
        ASSERT_EQ(is.size(), was.size());
        for (size_t k = 0; k < was.size(); ++k) EXPECT_EQ(is[k] - newStream, was[k] - stream) << tables;
      }
    }
    const oracle::DocumentState copied = StateOf(memio::Get(kTargetName));
    const oracle::DocumentState source = StateOf(Bytes());
    ASSERT_EQ(copied.pages.size(), 2u) << oracle::DescribeState(copied);
    EXPECT_EQ(copied.pages[0], source.pages[3]);
    EXPECT_EQ(copied.pages[1], source.pages[4]);
  }
}

// Two components share a quantisation table: both values lead to one copy
// of it, and the copy's file holds each table once.
TEST_F(CarriedBlocks, ABlockPointedAtTwiceIsWrittenOnce) {
  OpenDocument(fixtures::CarriedBlocksDocument(ByteOrder::Little));
  ASSERT_NO_FATAL_FAILURE(OpenTarget());
  PagePtr source = Open(3, kPageModeRaw);
  const std::vector<uint32_t> was = Values(Tag(source.get(), tiff::kTagJpegQTables));
  source.reset();
  int32_t closed = 0;
  ASSERT_EQ(CopyPage(3, &closed), 0);
  ASSERT_EQ(closed, 0);
  const std::vector<uint32_t> is = TargetValues(1, tiff::kTagJpegQTables);
  ASSERT_EQ(is.size(), was.size());
  for (size_t a = 0; a < was.size(); ++a) {
    for (size_t b = 0; b < was.size(); ++b) EXPECT_EQ(is[a] == is[b], was[a] == was[b]) << a << " " << b;
  }
  EXPECT_LT(std::set<uint32_t>(was.begin(), was.end()).size(), was.size()) << "the document shares a table";
}

// The host sets the Exif pointer of the copy to 0 after the copy: the tag
// is as the host made it, and no Exif directory is written for it.
TEST_F(CarriedBlocks, ATagTheHostChangesAfterTheCopyIsTheHosts) {
  OpenDocument(fixtures::CarriedBlocksDocument(ByteOrder::Big));
  ASSERT_NO_FATAL_FAILURE(OpenTarget());
  TiffPage *from = nullptr, *to = nullptr;
  ASSERT_EQ(ZemTiffPageOpen(doc, &from, 1, kPageModeRaw), 0);
  ASSERT_EQ(ZemTiffPageOpen(target, &to, 1, kPageModeInsert | kPageModeCopy), 0);
  ASSERT_EQ(ZemTiffPageCopyTags(from, to), 0);
  ASSERT_EQ(ZemtTagSetLong(Tag(to, tiff::kTagExifIfd), 0), 0);
  std::vector<uint8_t> block(4096);
  for (int32_t got = 0; (got = ZemTiffPageRead(from, block.data(), 4096)) >= 0;)
    ZemTiffPageWrite(to, block.data(), static_cast<uint32_t>(got));
  EXPECT_EQ(ZemTiffPageClose(from), 0);
  ASSERT_EQ(ZemTiffPageClose(to), 0) << ZemTiffError(target);
  EXPECT_EQ(TargetValues(1, tiff::kTagExifIfd), std::vector<uint32_t>{0});
  const oracle::DocumentState copied = StateOf(memio::Get(kTargetName));
  ASSERT_EQ(copied.pages.size(), 1u);
  EXPECT_FALSE(copied.pages[0].subDirectories.contains("34665"));
  EXPECT_TRUE(copied.pages[0].subDirectories.contains("34853")) << "the GPS directory is still carried";
}

// A block that cannot be carried fails the copy, names the tag in the
// source document's kPropBlockTag, and the copy's close links nothing.
struct Unreachable {
  const char *name;
  std::vector<fixtures::Entry> tags;
  int32_t code;
  uint32_t tag;
};

const Unreachable kUnreachable[] = {
    {"exif_past_the_end", {fixtures::Long(tiff::kTagExifIfd, {kFarAway})}, kErrBlockOutsideFile, tiff::kTagExifIfd},
    {"gps_past_the_end", {fixtures::Long(tiff::kTagGpsInfo, {kFarAway})}, kErrBlockOutsideFile, tiff::kTagGpsInfo},
    {"huffman_table_past_the_end", {fixtures::Long(tiff::kTagJpegDCTables, {kFarAway})}, kErrBlockOutsideFile,
     tiff::kTagJpegDCTables},
    {"stream_without_length", {fixtures::Long(tiff::kTagJpegInterchangeFormat, {8})}, kErrBlockOutsideFile,
     tiff::kTagJpegInterchangeFormat},
    {"sub_ifd_in_the_header", {fixtures::Long(tiff::kTagSubIfds, {4})}, kErrBlockOutsideFile, tiff::kTagSubIfds},
};

class UnreachableBlock : public CarriedBlocks, public ::testing::WithParamInterface<Unreachable> {};

TEST_P(UnreachableBlock, FailsTheCopyAndNamesTheTag) {
  fixtures::TiffBuilder b;
  // Bytes at offset 8, ahead of the strip: something a stream without a
  // length could be taken for.
  ASSERT_EQ(b.AddBlob(Pattern(8, 3)), 8u);
  std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(4, 4, 8, 1, 4);
  tags.insert(tags.end(), GetParam().tags.begin(), GetParam().tags.end());
  b.AddStripPage({Pattern(16, 1)}, tags);
  OpenDocument(b.Build());
  ASSERT_NO_FATAL_FAILURE(OpenTarget());
  const std::vector<uint8_t> before = memio::Get(kTargetName);
  int32_t closed = 0;
  EXPECT_EQ(CopyPage(1, &closed, false), GetParam().code);
  EXPECT_EQ(closed, GetParam().code);
  EXPECT_EQ(GetProperty(kPropBlockTag), GetParam().tag);
  EXPECT_EQ(ZemTiffDocPageCount(target), 0);
  EXPECT_EQ(memio::Get(kTargetName), before);
}

INSTANTIATE_TEST_SUITE_P(Page, UnreachableBlock, ::testing::ValuesIn(kUnreachable), fixtures::ParamName());

// The stream lies within the page's strip, but the copy's strip holds no
// data (none was handed to page write): its close cannot place the stream
// and links nothing.
TEST_F(CarriedBlocks, AStreamWithinAPieceTheCopyLacksFailsItsClose) {
  OpenDocument(fixtures::CarriedBlocksDocument(ByteOrder::Little));
  ASSERT_NO_FATAL_FAILURE(OpenTarget());
  int32_t closed = 0;
  EXPECT_EQ(CopyPage(5, &closed, false), 0);
  EXPECT_EQ(closed, kErrBlockOutsideFile);
  EXPECT_EQ(tag_value(ZemtTagListFind(ZemTiffDocTags(target), kPropBlockTag), 0), tiff::kTagJpegInterchangeFormat);
  EXPECT_EQ(ZemTiffDocPageCount(target), 0);
}

// A copy is made into a new page opened to be one; any other page refuses.
TEST_F(CarriedBlocks, OnlyANewPageOpenedAsACopyTakesTheTags) {
  OpenDocument(fixtures::CarriedBlocksDocument(ByteOrder::Little));
  PagePtr from = Open(1, kPageModeRaw);
  PagePtr read = Open(2, kPageModeRead);
  EXPECT_EQ(ZemTiffPageCopyTags(from.get(), read.get()), kErrNotSupported);
  PagePtr plain = Open(1, kPageModeInsert);
  EXPECT_EQ(ZemTiffPageCopyTags(from.get(), plain.get()), kErrNotSupported);
  EXPECT_EQ(ZemTiffPageCopyTags(from.get(), from.get()), kErrInvalidHandle);
  EXPECT_EQ(ZemTiffPageCopyTags(nullptr, plain.get()), kErrInvalidHandle);
}

// A sub-directory whose entries came out of order, one of them twice, with
// free space listed: the copy has them in tag order, the first of the
// duplicated ones, and no free space; its strip and its values come along.
TEST_F(CarriedBlocks, ASubDirectoryIsWrittenInTagOrderWithoutFreeSpace) {
  fixtures::TiffBuilder b(ByteOrder::Big);
  std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(4, 4, 8, 1, 4);
  fixtures::Entry subIfds = fixtures::Long(tiff::kTagSubIfds, {0});
  subIfds.type = fixtures::kIfdType;
  tags.push_back(subIfds);
  const size_t page = b.AddStripPage({Pattern(16, 1)}, tags);
  const uint32_t strip = b.AddBlob(Pattern(4, 9));
  const size_t sub = b.AddSubIfd({fixtures::Long(tiff::kTagImageWidth, {2}), fixtures::Ascii(65000, "first"),
                                  fixtures::Long(tiff::kTagStripOffsets, {strip}),
                                  fixtures::Long(tiff::kTagImageLength, {2}), fixtures::Ascii(65000, "second"),
                                  fixtures::Long(tiff::kTagFreeOffsets, {strip}),
                                  fixtures::Long(tiff::kTagFreeByteCounts, {4}),
                                  fixtures::Long(tiff::kTagStripByteCounts, {4})});
  b.Ifd(page).ifdValues = {{tiff::kTagSubIfds, {sub}}};
  OpenDocument(b.Build());
  ASSERT_NO_FATAL_FAILURE(OpenTarget());
  int32_t closed = 0;
  ASSERT_EQ(CopyPage(1, &closed), 0);
  ASSERT_EQ(closed, 0);

  RawDirectory copied;
  ASSERT_EQ(read_raw_directory(target, TargetValues(1, tiff::kTagSubIfds).at(0), &copied), 0);
  ASSERT_TRUE(copied.found);
  std::vector<uint16_t> ids;
  for (const RawEntry &e : copied.entries) ids.push_back(e.tag);
  EXPECT_EQ(ids, (std::vector<uint16_t>{tiff::kTagImageWidth, tiff::kTagImageLength, tiff::kTagStripOffsets,
                                        tiff::kTagStripByteCounts, 65000}));
  std::vector<uint8_t> text;
  ASSERT_EQ(read_entry_bytes(target, copied.entries.back(), &text), 0);
  EXPECT_EQ(std::string(text.begin(), text.end()), std::string("first", 6));
  std::vector<uint32_t> at;
  ASSERT_EQ(read_entry_numbers(target, copied.entries[2], &at), 0);
  std::vector<uint8_t> piece;
  ASSERT_EQ(read_block(target, at.at(0), 4, &piece), 0);
  EXPECT_EQ(piece, Pattern(4, 9));
  EXPECT_EQ(copied.next, 0u);
}

// The source page of a copy hands out its pieces as stored: no interchange
// stream and no restart markers made up in front of them, which the copy
// carries as blocks of its own.
TEST_F(CarriedBlocks, TheSourceOfACopyDeliversItsPiecesAsStored) {
  OpenDocument(fixtures::CarriedBlocksDocument(ByteOrder::Little));
  ASSERT_NO_FATAL_FAILURE(OpenTarget());
  PagePtr from = Open(4, kPageModeRaw);
  const uint32_t strip = Values(Tag(from.get(), tiff::kTagStripOffsets))[0];
  const uint32_t bytes = Values(Tag(from.get(), tiff::kTagStripByteCounts))[0];
  const std::vector<uint8_t> file = Bytes();
  PagePtr to = Open(1, kPageModeInsert | kPageModeCopy);
  ASSERT_EQ(ZemTiffPageCopyTags(from.get(), to.get()), 0);
  std::vector<uint8_t> delivered(bytes + 100);
  EXPECT_EQ(ZemTiffPageRead(from.get(), delivered.data(), bytes + 100), static_cast<int32_t>(bytes));
  delivered.resize(bytes);
  EXPECT_EQ(delivered, std::vector<uint8_t>(file.begin() + strip, file.begin() + strip + bytes));
}

// A page whose SubIFDs lead into a chain of a million empty directories,
// each linking to the next: the copy is refused once it has followed as
// many as it follows, long before the end of the chain.
TEST_F(CarriedBlocks, AChainOfAMillionSubDirectoriesIsRefusedEarly) {
  constexpr uint32_t kChain = 1000000;
  fixtures::TiffBuilder b;
  std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(4, 4, 8, 1, 4);
  constexpr uint32_t chainAt = 4096;  // well behind the page
  tags.push_back(fixtures::Long(tiff::kTagSubIfds, {chainAt}));
  b.AddStripPage({Pattern(16, 1)}, tags);
  std::vector<uint8_t> file = b.Build();
  ASSERT_LE(file.size(), chainAt) << "the page lies before the chain";
  file.resize(chainAt + size_t{kChain} * tiff::directory_size(0), 0);
  for (uint32_t k = 0; k + 1 < kChain; ++k) {
    const uint32_t at = chainAt + k * static_cast<uint32_t>(tiff::directory_size(0));
    b.Put32(file, at + tiff::kEntryCountSize, at + static_cast<uint32_t>(tiff::directory_size(0)));
  }
  OpenDocument(file);
  ASSERT_NO_FATAL_FAILURE(OpenTarget());
  memio::ResetCounts();
  int32_t closed = 0;
  EXPECT_EQ(CopyPage(1, &closed, false), kErrBlockBound);
  EXPECT_EQ(GetProperty(kPropBlockTag), tiff::kTagSubIfds);
  EXPECT_LT(memio::Count(memio::Op::Read), 10000) << "reads for a chain it does not follow to its end";
}

}  // namespace
