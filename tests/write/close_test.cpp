// Page close: unchanged read pages leave the file alone, changed ones are
// rewritten in place when they fit and at the end otherwise, new pages are
// linked where the mode says, and directories hold their entries in
// ascending order with values exactly as a reader expects them.
#include <gtest/gtest.h>

#include <functional>

#include "ifd_parse.h"
#include "support/tiff_vocabulary.h"
#include "write_fixture.h"

namespace {

using fixtures::ByteOrder;
namespace fx = fixtures;

bool IsBig(ByteOrder o) { return o == ByteOrder::Big; }

// A page with XPosition/YPosition, an Orientation, a text and private
// values, so that an unchanged close has something to get wrong.
std::vector<uint8_t> RichPage(ByteOrder order, std::vector<uint8_t> *strip) {
  fx::TiffBuilder b(order);
  *strip = Pattern(64, 4);
  std::vector<fx::Entry> tags = fx::BasicImageTags(16, 4, 8, 1, 4);
  tags.push_back(fx::Ascii(tiff::kTagImageDescription, "a page described at some length"));
  tags.push_back(fx::Short(tiff::kTagOrientation, {6}));
  tags.push_back(fx::Rational(tiff::kTagXResolution, {72, 1}));
  tags.push_back(fx::Rational(tiff::kTagYResolution, {72, 1}));
  tags.push_back(fx::Rational(tiff::kTagXPosition, {1, 2}));
  tags.push_back(fx::Rational(tiff::kTagYPosition, {3, 4}));
  tags.push_back(fx::Short(tiff::kTagResolutionUnit, {2}));
  tags.push_back(fx::Long(65000, {1, 2, 3}));
  b.AddStripPage({*strip}, tags);
  return b.Build();
}

void ReadEveryTag(TiffPage *page) {
  ZemtTagList *list = ZemTiffPageTags(page);
  for (int32_t k = 0; k < ZemtTagListCount(list); ++k) {
    ZemtTag *tag = ZemtTagListGetAt(list, k);
    std::vector<uint32_t> v(size_t{tag_count(tag)} * 2 + 1);
    ZemtTagGetValues(tag, 0, 0, tag_count(tag), v.data());
    uint32_t one = 0;
    ZemtTagGetLong(tag, &one);
  }
}

class UnchangedClose : public WriteTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(UnchangedClose, ReadPageWhoseTagsWereOnlyReadStaysByteForByte) {
  const Layout &layout = GetParam();
  std::vector<uint8_t> strip;
  const std::vector<uint8_t> before = RichPage(layout.order, &strip);
  OpenDocument(before, layout.reserve);
  TiffPage *page = OpenPage(1, kPageModeRead);
  ASSERT_NE(page, nullptr);
  ReadEveryTag(page);
  memio::ResetCounts();
  EXPECT_EQ(ZemTiffPageClose(page), 0);
  EXPECT_EQ(memio::Count(memio::Op::Write), 0);
  EXPECT_EQ(Bytes(), before);
}

INSTANTIATE_TEST_SUITE_P(Close, UnchangedClose, AllLayouts(), fixtures::ParamName());

struct ChangeCase {
  const char *name;
  bool reserve;
  std::function<void(TiffPage *)> change;
  bool inPlace;  // the directory keeps its offset
  bool fileGrows;
  uint16_t checkTag;
  std::vector<uint64_t> checkValues;  // libtiff's view of checkTag afterwards
  std::string checkText;              // or its text
};

std::vector<ChangeCase> ChangeCases() {
  auto setShort = [](TiffPage *p) { ZemtTagSetLong(ZemtTagListFind(ZemTiffPageTags(p), tiff::kTagResolutionUnit), 3); };
  auto longerText = [](TiffPage *p) {
    ZemtTagSetValues(ZemtTagListFind(ZemTiffPageTags(p), tiff::kTagImageDescription), 0, ZEMT_TYPE_ASCII, 0,
                     "a page described at even greater length than before");
  };
  auto addTag = [](TiffPage *p) {
    ZemtTag *t = nullptr;
    tag_add(ZemTiffPageTags(p), tiff::kTagSoftware, ZEMT_TYPE_ASCII, ZEMT_FLAG_WRITE, &t);
    ZemtTagSetValues(t, 0, ZEMT_TYPE_ASCII, 0, "added");
  };
  const std::string longer = "a page described at even greater length than before";
  return {
      {"short_changed_flag_off", false, setShort, true, false, 296, {3}, ""},
      {"text_longer_flag_off", false, longerText, true, true, 270, {}, longer},
      {"tag_added_flag_off", false, addTag, false, true, 305, {}, "added"},
      {"short_changed_flag_on", true, setShort, true, false, 296, {3}, ""},
      // Every old entry is written back, XPosition and YPosition too: one
      // more does not fit the old room, and the directory moves.
      {"tag_added_flag_on", true, addTag, false, true, 305, {}, "added"},
  };
}

class ChangedReadPage : public WriteTest, public ::testing::WithParamInterface<std::tuple<int, ByteOrder>> {};

TEST_P(ChangedReadPage, RewrittenInPlaceWhenItFits) {
  const ChangeCase c = ChangeCases()[static_cast<size_t>(std::get<0>(GetParam()))];
  const ByteOrder order = std::get<1>(GetParam());
  SCOPED_TRACE(c.name);
  std::vector<uint8_t> strip;
  const std::vector<uint8_t> before = RichPage(order, &strip);
  OpenDocument(before, c.reserve);
  const uint32_t oldDir = Offsets().at(1);
  TiffPage *page = OpenPage(1, kPageModeRead);
  ASSERT_NE(page, nullptr);
  c.change(page);
  ASSERT_EQ(ZemTiffPageClose(page), 0) << doc->lastError;
  EXPECT_EQ(Offsets().at(1) == oldDir, c.inPlace) << "directory at " << Offsets().at(1) << ", was " << oldDir;
  EXPECT_EQ(Bytes().size() > before.size(), c.fileGrows);

  const std::string path = SaveForLibtiff();
  ExpectLibtiffPages(path, {{strip}});
  oracle::LibtiffFile lt(path);
  ASSERT_TRUE(lt.ok());
  if (!c.checkValues.empty()) {
    EXPECT_EQ(lt.TagValues(c.checkTag), c.checkValues);
  }
  if (!c.checkText.empty()) {
    EXPECT_EQ(lt.TagText(c.checkTag), c.checkText);
  }
  EXPECT_EQ(lt.TagValues(tiff::kTagOrientation), std::vector<uint64_t>{6})
      << "Orientation goes back to the file's numbering";
  EXPECT_EQ(lt.TagValues(65000), (std::vector<uint64_t>{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedReadPage,
                         ::testing::Combine(::testing::Range(0, 5),
                                            ::testing::Values(ByteOrder::Little, ByteOrder::Big)),
                         [](const auto &info) {
                           return std::string(ChangeCases()[static_cast<size_t>(std::get<0>(info.param))].name) +
                                  (IsBig(std::get<1>(info.param)) ? "_motorola" : "_intel");
                         });

// A page this driver wrote with the reserve: its changed directory goes
// back into the reserved room in front of its data.
TEST_F(WriteTest, ChangedPageReusesTheReservedRoom) {
  NewDocument(true, true);
  const std::vector<uint8_t> strip = Pattern(64, 3);
  ASSERT_EQ(WritePage(1, kPageModeInsert, {strip}), 0);
  const uint32_t dir = Offsets().at(1);
  const size_t size = Bytes().size();
  TiffPage *page = OpenPage(1, kPageModeRead);
  ASSERT_NE(page, nullptr);
  ZemtTag *t = nullptr;
  ASSERT_EQ(tag_add(ZemTiffPageTags(page), tiff::kTagImageDescription, ZEMT_TYPE_ASCII, ZEMT_FLAG_WRITE, &t), 0);
  ZemtTagSetValues(t, 0, ZEMT_TYPE_ASCII, 0, "written into the reserve after the fact");
  ASSERT_EQ(ZemTiffPageClose(page), 0);
  EXPECT_EQ(Offsets().at(1), dir);
  EXPECT_EQ(Bytes().size(), size);
  const std::string path = SaveForLibtiff();
  ExpectLibtiffPages(path, {{strip}});
  EXPECT_EQ(oracle::LibtiffFile(path).TagText(tiff::kTagImageDescription), "written into the reserve after the fact");
}

struct LinkCase {
  const char *name;
  int32_t page;
  uint32_t mode;
  std::vector<int> order;  // resulting pages: 0, 1 the old ones, 2 the new one
};

const LinkCase kLinkCases[] = {
    {"insert at 1", 1, kPageModeInsert, {2, 0, 1}}, {"insert in the middle", 2, kPageModeInsert, {0, 2, 1}},
    {"append as 3", 3, kPageModeInsert, {0, 1, 2}}, {"append past the end", 100, kPageModeInsert, {0, 1, 2}},
    {"replace 1", 1, kPageModeReplace, {2, 1}},     {"replace 2", 2, kPageModeReplace, {0, 2}},
};

class LinkTest : public WriteTest, public ::testing::WithParamInterface<std::tuple<LinkCase, Layout>> {};

// Two pages, then an insert, an append or a replace: the chain and the index
// say the same, in both byte orders and with both placements.
TEST_P(LinkTest, InsertAppendReplaceLinks) {
  const auto &[c, layout] = GetParam();
  const std::vector<std::vector<uint8_t>> strips = {Pattern(32, 1), Pattern(48, 2), Pattern(16, 3)};
  NewDocument(layout.big(), layout.reserve);
  ASSERT_EQ(WritePage(1, kPageModeInsert, {strips[0]}), 0);
  ASSERT_EQ(WritePage(2, kPageModeInsert, {strips[1]}), 0);
  const std::vector<uint32_t> old = Offsets();
  ASSERT_EQ(WritePage(c.page, c.mode, {strips[2]}), 0);
  std::vector<uint32_t> expect = {0};
  std::vector<std::vector<std::vector<uint8_t>>> pages;
  const uint32_t added = Offsets().at(static_cast<size_t>(std::min<int32_t>(c.page, 3)));
  for (int k : c.order) {
    expect.push_back(k == 2 ? added : old.at(static_cast<size_t>(k) + 1));
    pages.push_back({strips[static_cast<size_t>(k)]});
  }
  EXPECT_EQ(Offsets(), expect);
  EXPECT_EQ(ZemTiffDocPageCount(doc), static_cast<int32_t>(c.order.size()));
  ExpectLibtiffPages(SaveForLibtiff(), pages);
  // The index agrees with the chain on disk: walk it afresh.
  const ParsedIfd last = ParseIfd(Bytes(), expect.back(), layout.big());
  EXPECT_EQ(last.next, 0u);
}

INSTANTIATE_TEST_SUITE_P(Close, LinkTest, ::testing::Combine(::testing::ValuesIn(kLinkCases), AllLayouts()),
                         fixtures::ParamName());

class OrderTest : public WriteTest, public ::testing::WithParamInterface<ByteOrder> {};

// Entries go out in ascending tag order whatever order the list has; the
// new page's list starts with StripByteCounts before StripOffsets.
TEST_P(OrderTest, EntriesAscendWhateverTheListOrder) {
  const bool big = IsBig(GetParam());
  NewDocument(big, false);
  TiffPage *page = OpenPage(1, kPageModeInsert);
  ASSERT_NE(page, nullptr);
  for (uint32_t id : {tiff::kTagCopyright, tiff::kTagDocumentName, tiff::kTagArtist}) {
    ZemtTag *t = nullptr;
    ASSERT_EQ(tag_add(ZemTiffPageTags(page), id, ZEMT_TYPE_ASCII, ZEMT_FLAG_WRITE, &t), 0);
    ZemtTagSetValues(t, 0, ZEMT_TYPE_ASCII, 0, id == tiff::kTagArtist ? "odd" : "some longer text");
  }
  SetLong(page, tiff::kTagImageWidth, 8);
  SetLong(page, tiff::kTagBitsPerSample, 8);
  const std::vector<uint8_t> data = Pattern(24, 1);
  ASSERT_EQ(ZemTiffPageWrite(page, data.data(), 24), 24);
  ASSERT_EQ(ZemTiffPageClose(page), 0);
  const ParsedIfd ifd = ParseIfd(Bytes(), Offsets().at(1), big);
  ASSERT_GT(ifd.entries.size(), 10u);
  for (size_t k = 1; k < ifd.entries.size(); ++k) EXPECT_LT(ifd.entries[k - 1].tag, ifd.entries[k].tag);
  for (const ParsedEntry &e : ifd.entries)
    if (e.bytes.size() > 4) {
      EXPECT_EQ(e.field % 2, 0u) << "tag " << e.tag << " value at an odd offset";
    }
  EXPECT_EQ(ifd.find(tiff::kTagArtist)->bytes, (std::vector<uint8_t>{'o', 'd', 'd', 0}));
  ExpectLibtiffPages(SaveForLibtiff(), {{data}});
}

// Signed, floating and double values read from a file are written back as
// the file had them, inline and out of line, in either byte order.
TEST_P(OrderTest, WiderTypesRoundTrip) {
  const ByteOrder order = GetParam();
  fx::TiffBuilder b(order);
  std::vector<fx::Entry> tags = fx::BasicImageTags(8, 2, 8, 1, 2);
  tags.push_back(fx::Raw(65001, fx::kSByte, 3, {0x80, 0x7F, 0xFF}));
  tags.push_back(fx::Entry{65002, fx::kSShort, 2, {0xFFFE, 0x1234}, {}, {}});
  tags.push_back(fx::Entry{65003, fx::kSShort, 5, {1, 0xFFFF, 3, 0x8000, 5}, {}, {}});
  tags.push_back(fx::Entry{65004, fx::kSLong, 1, {0xFFFFFFF0u}, {}, {}});
  tags.push_back(fx::Entry{65005, fx::kSLong, 3, {0x80000000u, 2, 0xDEADBEEFu}, {}, {}});
  tags.push_back(fx::Entry{65006, fx::kSRational, 1, {0xFFFFFFFFu, 3}, {}, {}});
  tags.push_back(fx::Entry{65007, fx::kFloat, 1, {0x3FC00000u}, {}, {}});
  tags.push_back(fx::Entry{65008, fx::kFloat, 2, {0x3FC00000u, 0xC0490FDBu}, {}, {}});
  const std::vector<uint8_t> dbl = IsBig(order) ? std::vector<uint8_t>{0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}
                                                : std::vector<uint8_t>{0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40};
  tags.push_back(fx::Raw(65009, fx::kDouble, 1, dbl));
  const std::vector<uint8_t> strip = Pattern(16, 2);
  b.AddStripPage({strip}, tags);
  const std::vector<uint8_t> before = b.Build();
  OpenDocument(before, false);
  const ParsedIfd original = ParseIfd(before, Offsets().at(1), IsBig(order));

  TiffPage *page = OpenPage(1, kPageModeRead);
  ASSERT_NE(page, nullptr);
  ZemtTag *t = nullptr;
  ASSERT_EQ(tag_add(ZemTiffPageTags(page), 65010, ZEMT_TYPE_SHORT, ZEMT_FLAG_WRITE, &t), 0);  // forces a rewrite
  ASSERT_EQ(ZemTiffPageClose(page), 0);
  ASSERT_NE(Offsets().at(1), b.IfdOffset(0));
  const ParsedIfd rewritten = ParseIfd(Bytes(), Offsets().at(1), IsBig(order));
  for (uint16_t id = 65001; id <= 65009; ++id) {
    const ParsedEntry *was = original.find(id);
    const ParsedEntry *now = rewritten.find(id);
    ASSERT_TRUE(was && now) << id;
    EXPECT_EQ(now->type, was->type) << id;
    EXPECT_EQ(now->count, was->count) << id;
    EXPECT_EQ(now->bytes, was->bytes) << id;
  }
  ExpectLibtiffPages(SaveForLibtiff(), {{strip}});
}

// Values left in the file stay where they are: a grown value placed in the
// refilled room must not land on one of them.
TEST_P(OrderTest, NewPlacesAvoidValuesKeptInPlace) {
  const ByteOrder order = GetParam();
  fx::TiffBuilder b(order);
  const std::vector<uint8_t> s0 = Pattern(32, 1), s1 = Pattern(32, 2);
  std::vector<fx::Entry> tags = fx::BasicImageTags(8, 8, 8, 1, 4);
  const std::string text = "description left in the file!";  // 30 bytes with its NUL: > limit
  tags.push_back(fx::Ascii(tiff::kTagImageDescription, text));
  tags.push_back(fx::Ascii(tiff::kTagSoftware, "software no longer wanted"));
  b.AddStripPage({s0, s1}, tags);
  OpenDocument(b.Build(), true);
  ASSERT_EQ(ZemtTagSetLong(Prop(kPropTagDataLimit), 20), 0);
  TiffPage *page = OpenPage(1, kPageModeRead);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(tag_flags(Tag(page, tiff::kTagImageDescription)) & ZEMT_FLAG_IN_FILE, 0u);
  // Four strips of two rows: both strip arrays grow.
  const uint32_t o0 = tag_value(Tag(page, tiff::kTagStripOffsets), 0),
                 o1 = tag_value(Tag(page, tiff::kTagStripOffsets), 1);
  const uint32_t offsets[4] = {o0, o0 + 16, o1, o1 + 16};
  const uint32_t counts[4] = {16, 16, 16, 16};
  ASSERT_EQ(ZemtTagSetValues(Tag(page, tiff::kTagStripOffsets), 0, ZEMT_TYPE_LONG, 4, offsets), 0);
  ASSERT_EQ(ZemtTagSetValues(Tag(page, tiff::kTagStripByteCounts), 0, ZEMT_TYPE_LONG, 4, counts), 0);
  SetLong(page, tiff::kTagRowsPerStrip, 2);
  const uint32_t dir = Offsets().at(1);
  ZemtTag *software = Tag(page, tiff::kTagSoftware);
  ZemtTagSetFlags(software, tag_flags(software) & ~uint32_t{ZEMT_FLAG_WRITE});
  ASSERT_EQ(ZemTiffPageClose(page), 0);
  EXPECT_EQ(Offsets().at(1), dir) << "the directory was rewritten in its old room";
  const std::string path = SaveForLibtiff();
  oracle::LibtiffFile lt(path);
  ASSERT_TRUE(lt.ok()) << lt.messages();
  EXPECT_EQ(lt.TagText(tiff::kTagImageDescription), text);
  EXPECT_EQ(lt.TagText(tiff::kTagSoftware), std::nullopt);
  auto half = [](const std::vector<uint8_t> &s, int k) {
    return std::vector<uint8_t>(s.begin() + 16 * k, s.begin() + 16 * (k + 1));
  };
  ExpectLibtiffPages(path, {{half(s0, 0), half(s0, 1), half(s1, 0), half(s1, 1)}});
}

INSTANTIATE_TEST_SUITE_P(Close, OrderTest, fixtures::BothOrders(), fixtures::ParamName());

}  // namespace

namespace {

// A host that sets new values for a tag whose data open left in the file
// gets them written, in a place of their own, whatever their length.
struct NewTextCase {
  const char *name;
  std::string text;
};

class NewTextTest : public WriteTest, public ::testing::WithParamInterface<NewTextCase> {};

TEST_P(NewTextTest, NewValuesForDataLeftInTheFileAreWritten) {
  const std::string &newText = GetParam().text;
  fx::TiffBuilder b;
  std::vector<fx::Entry> tags = fx::BasicImageTags(8, 8, 8, 1, 8);
  tags.push_back(fx::Ascii(tiff::kTagSoftware, "a software text of forty-odd bytes, left"));
  b.AddStripPage({Pattern(64, 3)}, tags);
  OpenDocument(b.Build(), false);
  ASSERT_EQ(ZemtTagSetLong(Prop(kPropTagDataLimit), 8), 0);
  TiffPage *page = OpenPage(1, kPageModeRead);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(tag_flags(Tag(page, tiff::kTagSoftware)) & ZEMT_FLAG_IN_FILE, 0u);
  ASSERT_EQ(ZemtTagSetValues(Tag(page, tiff::kTagSoftware), 0, ZEMT_TYPE_ASCII, 0, newText.c_str()), 0);
  ASSERT_EQ(ZemTiffPageClose(page), 0);
  oracle::LibtiffFile lt(SaveForLibtiff());
  ASSERT_TRUE(lt.ok()) << lt.messages();
  EXPECT_TRUE(lt.messages().empty()) << lt.messages();
  EXPECT_EQ(lt.TagText(tiff::kTagSoftware), newText);
}

INSTANTIATE_TEST_SUITE_P(Close, NewTextTest,
                         ::testing::Values(NewTextCase{"ShorterThanBefore", "short"},
                                           NewTextCase{"LongerThanBefore", std::string(70, 'x')}),
                         fixtures::ParamName());

// A directory of more entries than a signed 16-bit count holds could not be
// read back; the close refuses it and leaves the chain as it was.
TEST_F(WriteTest, DirectoriesOfMoreThan32767EntriesAreRefused) {
  NewDocument(false, false);
  TiffPage *page = OpenPage(1, kPageModeInsert);
  ASSERT_NE(page, nullptr);
  ZemtTagList *list = ZemTiffPageTags(page);
  for (uint32_t id = 30000; id < 30000 + 0x8000; ++id)
    ASSERT_EQ(tag_add(list, id, ZEMT_TYPE_SHORT, ZEMT_FLAG_WRITE), 0);
  EXPECT_EQ(ZemTiffPageClose(page), kErrNoMemory);
  EXPECT_EQ(Offsets(), std::vector<uint32_t>{0});
}

}  // namespace

namespace {

// A read page stays open while a page is inserted before it: its rewrite
// still replaces its own directory, now one index further on.
TEST_F(WriteTest, ReadPageClosedAfterAnInsertBeforeIt) {
  fx::TiffBuilder b;
  std::vector<fx::Entry> first = fx::BasicImageTags(8, 8, 8, 1, 8), second = first;
  first.push_back(fx::Ascii(tiff::kTagImageDescription, "first"));
  second.push_back(fx::Ascii(tiff::kTagImageDescription, "second"));
  b.AddStripPage({Pattern(64, 1)}, first);
  b.AddStripPage({Pattern(64, 2)}, second);
  OpenDocument(b.Build(), false);
  TiffPage *read = OpenPage(2, kPageModeRead);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(WritePage(1, kPageModeInsert, {Pattern(64, 9)}, 8), 0);
  ASSERT_EQ(ZemtTagSetValues(Tag(read, tiff::kTagImageDescription), 0, ZEMT_TYPE_ASCII, 0, "second, edited at length"),
            0);
  ASSERT_EQ(ZemTiffPageClose(read), 0);

  oracle::LibtiffFile lt(SaveForLibtiff());
  ASSERT_TRUE(lt.ok()) << lt.messages();
  EXPECT_TRUE(lt.messages().empty()) << lt.messages();
  ASSERT_EQ(lt.DirectoryCount(), 3);
  const char *expected[] = {nullptr, "first", "second, edited at length"};
  for (int d = 0; d < 3; ++d) {
    ASSERT_TRUE(lt.SetDirectory(d));
    if (expected[d] != nullptr) {
      EXPECT_EQ(lt.TagText(tiff::kTagImageDescription), std::string(expected[d])) << "page " << d + 1;
    }
  }
}

}  // namespace
