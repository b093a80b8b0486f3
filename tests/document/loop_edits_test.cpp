// Edits of a chain whose last link does not end it with 0: it leads back to
// a page of the chain (a loop), or to no place a directory can lie. An edit
// that changes the chain ends it where the loop began, so that libtiff and a
// fresh handle read exactly the pages the edit leaves, whatever it took out
// of the chain: a deleted page, the old directory of a changed one. Deletes,
// moves and appends do so always. A change or an insert of page k does so
// when the handle holds the whole chain already; otherwise it reads the
// chain up to page k and no further (a host that opens one page of 50,000 to
// change it pays for that page), and leaves the chain past page k as it was.
#include <algorithm>
#include <string>
#include <tuple>

#include "edit_fixture.h"

namespace {

using fixtures::ByteOrder;

constexpr int kPages = 3;

// How the last of kPages pages ends the chain.
struct ChainCase {
  const char *name;
  int loopsTo;           // page the last links back to, 0 for none
  uint32_t outsideLink;  // a link to no directory, when loopsTo is 0
};

const ChainCase kChains[] = {
    {"loop_to_the_first_page", 1, 0},     {"loop_to_the_middle", 2, 0},   {"loop_to_itself", kPages, 0},
    {"link_past_the_end", 0, 0x7FFFFF00}, {"link_into_the_header", 0, 4},
};

enum class Kind { Delete, Move, Change, Insert };

struct EditCase {
  const char *name;
  Kind kind;
  int a, b, dest;   // delete a..b; move a..b before dest; change page a; insert as page a
  PageOrder after;  // for Insert: 0 stands for the new page
};

const EditCase kEdits[] = {
    {"delete_the_first", Kind::Delete, 1, 1, 0, {2, 3}},
    {"delete_the_middle", Kind::Delete, 2, 2, 0, {1, 3}},
    {"delete_the_last", Kind::Delete, 3, 3, 0, {1, 2}},
    {"move_the_first_to_the_end", Kind::Move, 1, 1, 4, {2, 3, 1}},
    {"move_the_last_to_the_front", Kind::Move, 3, 3, 1, {3, 1, 2}},
    {"move_the_second_to_the_front", Kind::Move, 2, 2, 1, {2, 1, 3}},
    {"change_the_first", Kind::Change, 1, 0, 0, {1, 2, 3}},
    {"change_the_last", Kind::Change, 3, 0, 0, {1, 2, 3}},
    {"insert_at_the_front", Kind::Insert, 1, 0, 0, {0, 1, 2, 3}},
    {"insert_in_the_middle", Kind::Insert, 2, 0, 0, {1, 0, 2, 3}},
    {"append", Kind::Insert, 4, 0, 0, {1, 2, 3, 0}},
};

// The name a changed page gets: one entry more, so that its directory
// cannot go over its old self and takes a place of its own.
constexpr const char *kChangedName = "a changed page";

class LoopEdit : public EditTest,
                 public ::testing::WithParamInterface<std::tuple<ChainCase, EditCase, bool, bool, ByteOrder>> {
 protected:
  int32_t Change(int number) {
    TiffPage *page = nullptr;
    if (int32_t rc = ZemTiffPageOpen(doc, &page, number, kPageModeRead); rc != 0) return rc;
    ZemtTag *name = nullptr;
    EXPECT_EQ(tag_add(ZemTiffPageTags(page), tiff::kTagDocumentName, ZEMT_TYPE_ASCII, ZEMT_FLAG_WRITE, &name), 0);
    EXPECT_EQ(ZemtTagSetValues(name, 0, ZEMT_TYPE_ASCII, 0, kChangedName), 0);
    return ZemTiffPageClose(page);
  }

  int32_t Insert(int number) {
    TiffPage *page = nullptr;
    if (int32_t rc = ZemTiffPageOpen(doc, &page, number, kPageModeInsert); rc != 0) return rc;
    EXPECT_EQ(ZemtTagSetLong(ZemtTagListFind(ZemTiffPageTags(page), tiff::kTagImageWidth), 8), 0);
    const std::vector<uint8_t> strip = Pattern(8, 0xA0, 1);
    EXPECT_EQ(ZemTiffPageWrite(page, strip.data(), 8), 8);
    return ZemTiffPageClose(page);
  }

  int32_t Run(const EditCase &e) {
    switch (e.kind) {
      case Kind::Delete: return ZemTiffDocPageDelete(doc, e.a, e.b);
      case Kind::Move: return ZemTiffDocPageMove(doc, e.a, e.b, e.dest);
      case Kind::Change: return Change(e.a);
      case Kind::Insert: return Insert(e.a);
    }
    return -1;
  }
};

TEST_P(LoopEdit, TheChainEndsWhereTheLoopBegan) {
  const auto &[chain, edit, batch, countedFirst, order] = GetParam();
  // The same pages with a sound end, for what libtiff should read.
  const oracle::DocumentState sound = StateOf(DistinctPages(kPages, order).Build());
  fixtures::TiffBuilder b = DistinctPages(kPages, order);
  if (chain.loopsTo != 0) {
    b.Ifd(kPages - 1).nextIfd = static_cast<size_t>(chain.loopsTo - 1);
  } else {
    b.Ifd(kPages - 1).nextOffset = chain.outsideLink;
  }
  OpenDocument(b.Build());
  if (countedFirst) {
    ASSERT_EQ(ZemTiffDocPageCount(doc), kPages);
  }

  if (batch) {
    ASSERT_EQ(ZemTiffDocEditBegin(doc), 0);
  }
  ASSERT_EQ(Run(edit), 0) << ZemTiffError(doc);
  if (batch) {
    ASSERT_EQ(ZemTiffDocEditCommit(doc), 0);
  }

  const std::vector<uint8_t> bytes = Bytes();
  const oracle::DocumentState state = StateOf(bytes);
  // Past the pages such an edit leaves, the loop may lead a reader to the
  // old directory of what it changed; the pages before are the edit's.
  const bool chainUnknown = !countedFirst && (edit.kind == Kind::Change || edit.kind == Kind::Insert) &&
                            edit.a <= kPages && doc->chainEnded == 0;
  if (chainUnknown) {
    EXPECT_LE(Offsets().size(), static_cast<size_t>(edit.a) + 2) << "the edit walked past its page";
    ASSERT_GE(state.pages.size(), edit.after.size()) << oracle::DescribeState(state);
  } else {
    EXPECT_TRUE(state.messages.empty()) << "the chain still loops or leads away:\n" << oracle::DescribeState(state);
    ASSERT_EQ(state.pages.size(), edit.after.size()) << oracle::DescribeState(state);
    EXPECT_EQ(ZemTiffDocPageCount(doc), static_cast<int32_t>(edit.after.size()));
  }
  for (size_t place = 0; place < edit.after.size(); ++place) {
    const int page = edit.after[place];
    if (page == 0) continue;  // the new page: its own tags
    oracle::PageState expected = sound.pages.at(static_cast<size_t>(page - 1));
    if (edit.kind == Kind::Change && page == edit.a) {
      ASSERT_TRUE(state.pages[place].tags.contains(tiff::kTagDocumentName)) << "page " << page;
      expected.tags[tiff::kTagDocumentName] = state.pages[place].tags.at(tiff::kTagDocumentName);
    }
    EXPECT_EQ(state.pages[place], expected) << "page " << page << " at place " << place + 1;
  }
  if (chainUnknown) {
    // The handle stops where the loop comes back to a directory it has
    // seen, the old one of a changed page included.
    const auto whole = WholeIndex();
    const auto fresh = FreshIndex(bytes);
    ASSERT_GE(fresh.offsets.size(), whole.offsets.size());
    EXPECT_TRUE(std::equal(whole.offsets.begin(), whole.offsets.end(), fresh.offsets.begin()))
        << "the handle's chain is not where the file's begins";
  } else {
    EXPECT_EQ(FreshIndex(bytes), WholeIndex()) << "the index disagrees with the file's chain";
  }
}

INSTANTIATE_TEST_SUITE_P(Document, LoopEdit,
                         ::testing::Combine(::testing::ValuesIn(kChains), ::testing::ValuesIn(kEdits),
                                            ::testing::Bool(), ::testing::Bool(), fixtures::BothOrders()),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name +
                                  (std::get<2>(info.param) ? "_in_a_batch" : "") +
                                  (std::get<3>(info.param) ? "_counted_first" : "_unwalked") +
                                  (std::get<4>(info.param) == ByteOrder::Big ? "_Motorola" : "_Intel");
                         });

// A sound chain costs the check nothing: an edit of a document whose chain
// the index walked reads no link a second time to learn that it ends in 0.
TEST_F(EditTest, ASoundChainIsNotReadAgain) {
  OpenDocument(DistinctPages(kPages, ByteOrder::Little).Build());
  ASSERT_EQ(ZemTiffDocPageCount(doc), kPages);
  memio::ResetCounts();
  ASSERT_EQ(ZemTiffDocPageDelete(doc, 1, 1), 0);
  const int afterDelete = memio::Count(memio::Op::Read);
  EXPECT_LE(afterDelete, 2) << "the walk meets the end once more, the commit reads the link it replaces";
}

// A change of page k needs nothing of the chain past page k: the index
// learns no page after page k + 1 (whose offset page k's link gives), and
// the reads are those of the walk up to page k, the page's directory and
// the commit's check of what it replaces. That holds for a directory that
// goes over its old self, with its values inline, and for one that grows by
// an entry and takes a place of its own at the end of the file.
class PageChange : public EditTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(PageChange, ReadsNothingPastItsPage) {
  constexpr int kLong = 300;
  const auto [k, grows] = GetParam();
  const std::vector<uint8_t> original = DistinctPages(kLong, ByteOrder::Little).Build();
  OpenDocument(original);
  AddProperty(kPropInPlace, ZEMT_TYPE_SHORT, 1);
  // Without flushes a block may cross a sector boundary and still go over
  // its old self.
  AddProperty(kPropSync, ZEMT_TYPE_SHORT, 0);
  memio::ResetCounts();
  TiffPage *page = nullptr;
  ASSERT_EQ(ZemTiffPageOpen(doc, &page, k, kPageModeRead), 0);
  const uint32_t directory = Offsets().at(static_cast<size_t>(k));
  ASSERT_EQ(ZemtTagSetLong(Tag(page, tiff::kTagImageWidth), 99), 0);
  if (grows) {
    ZemtTag *name = nullptr;
    ASSERT_EQ(tag_add(ZemTiffPageTags(page), tiff::kTagDocumentName, ZEMT_TYPE_ASCII, ZEMT_FLAG_WRITE, &name), 0);
    ASSERT_EQ(ZemtTagSetValues(name, 0, ZEMT_TYPE_ASCII, 0, "grown"), 0);
  }
  ASSERT_EQ(ZemTiffPageClose(page), 0) << ZemTiffError(doc);
  EXPECT_EQ(Offsets().at(static_cast<size_t>(k)) == directory, !grows) << "where the directory went";
  EXPECT_EQ(doc->chainEnded, 0);
  EXPECT_LE(Offsets().size(), static_cast<size_t>(k) + 2) << "the index holds pages past page k + 1";
  EXPECT_LE(memio::Count(memio::Op::Read), 2 * k + 6);

  const oracle::DocumentState state = StateOf(Bytes());
  EXPECT_TRUE(state.messages.empty()) << oracle::DescribeState(state);
  ASSERT_EQ(state.pages.size(), static_cast<size_t>(kLong));
  EXPECT_EQ(state.pages[static_cast<size_t>(k - 1)].tags.at(tiff::kTagImageWidth), "99");
  if (grows) {
    EXPECT_EQ(state.pages[static_cast<size_t>(k - 1)].tags.at(tiff::kTagDocumentName), "grown");
  }
}

INSTANTIATE_TEST_SUITE_P(Document, PageChange,
                         ::testing::Combine(::testing::Values(1, 10, 150, 299), ::testing::Bool()),
                         [](const auto &info) {
                           return "page_" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_grown" : "_in_place");
                         });

// A directory that goes over its old self changes no link, but the values
// it gives new places go to the end of the file: a last link that leads past
// the end would lead into them, and a reader would take them for a page. A
// handle that holds the whole chain ends it first. One that has walked only
// to the page it changes does not know where the chain ends, and leaves it
// as it was.
struct AppendCase {
  const char *name;
  uint32_t pastTheEnd;  // where the last link leads: the file's end plus this
};

const AppendCase kAppends[] = {
    {"link_to_the_end_of_the_file", 0},
    {"link_into_what_the_edit_appends", 2},
};

class InPlaceEdit : public EditTest, public ::testing::WithParamInterface<std::tuple<AppendCase, bool>> {};

TEST_P(InPlaceEdit, ValuesAtTheEndDoNotBecomeAPage) {
  const auto &[append, countedFirst] = GetParam();
  const oracle::DocumentState sound = StateOf(DistinctPages(kPages, ByteOrder::Little).Build());
  fixtures::TiffBuilder b = DistinctPages(kPages, ByteOrder::Little);
  const auto size = static_cast<uint32_t>(b.Build().size());
  b.Ifd(kPages - 1).nextOffset = size + append.pastTheEnd;
  OpenDocument(b.Build());
  ZemtTag *inPlace = nullptr;
  ASSERT_EQ(tag_add(ZemTiffDocTags(doc), kPropInPlace, ZEMT_TYPE_SHORT, 0, &inPlace), 0);
  ASSERT_EQ(ZemtTagSetLong(inPlace, 1), 0);
  if (countedFirst) {
    ASSERT_EQ(ZemTiffDocPageCount(doc), kPages);
  }
  // A name of the same length: the same entries, the value at a new place
  // (on a sound chain the directory stays where it is: InPlaceChange below).
  TiffPage *page = nullptr;
  ASSERT_EQ(ZemTiffPageOpen(doc, &page, 1, kPageModeRead), 0);
  ZemtTag *name = ZemtTagListFind(ZemTiffPageTags(page), tiff::kTagPageName);
  ASSERT_NE(name, nullptr);
  ASSERT_EQ(ZemtTagSetValues(name, 0, ZEMT_TYPE_ASCII, 0, "PAGE NUMBER 1"), 0);
  ASSERT_EQ(ZemTiffPageClose(page), 0) << ZemTiffError(doc);

  const std::vector<uint8_t> bytes = Bytes();
  ASSERT_GT(bytes.size(), size + append.pastTheEnd) << "the edit was to append over where the link leads";
  const oracle::DocumentState state = StateOf(bytes);
  if (!countedFirst) {
    EXPECT_EQ(doc->chainEnded, 0);
    EXPECT_LE(Offsets().size(), 3u) << "the edit walked past its page";
    ASSERT_GE(state.pages.size(), 1u) << oracle::DescribeState(state);
    oracle::PageState expected = sound.pages.at(0);
    expected.tags[tiff::kTagPageName] = state.pages[0].tags.at(tiff::kTagPageName);
    EXPECT_EQ(state.pages[0], expected);
    return;
  }
  EXPECT_TRUE(state.messages.empty()) << oracle::DescribeState(state);
  ASSERT_EQ(state.pages.size(), static_cast<size_t>(kPages)) << oracle::DescribeState(state);
  oracle::PageState expected = sound.pages.at(0);
  ASSERT_TRUE(state.pages[0].tags.contains(tiff::kTagPageName));
  expected.tags[tiff::kTagPageName] = state.pages[0].tags.at(tiff::kTagPageName);
  EXPECT_EQ(state.pages[0], expected);
  for (size_t k = 1; k < state.pages.size(); ++k) EXPECT_EQ(state.pages[k], sound.pages.at(k)) << "page " << k + 1;
  EXPECT_EQ(FreshIndex(bytes), WholeIndex()) << "the index disagrees with the file's chain";
}

INSTANTIATE_TEST_SUITE_P(Document, InPlaceEdit, ::testing::Combine(::testing::ValuesIn(kAppends), ::testing::Bool()),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_counted_first" : "_unwalked");
                         });

}  // namespace
