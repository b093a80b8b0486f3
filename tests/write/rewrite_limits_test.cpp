// Rewriting a read page whose directory holds what hosts rarely look at
// (entries below 254, of type 0, positions) or cannot hold (values claimed
// far beyond the file): the rewrite keeps the first as they were, the second
// where they were, writes large values in pieces and stops at the 2 GB limit
// before it writes anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "ifd_parse.h"
#include "support/tiff_vocabulary.h"
#include "write_fixture.h"

namespace {

using fixtures::ByteOrder;
namespace fx = fixtures;

constexpr uint32_t kFarOutside = 0x70000000;  // an offset far past every test file

void SetText(TiffPage *page, uint32_t id, const char *text) {
  ZemtTag *tag = ZemtTagListFind(ZemTiffPageTags(page), id);
  if (tag == nullptr) {
    ASSERT_EQ(tag_add(ZemTiffPageTags(page), id, ZEMT_TYPE_ASCII, ZEMT_FLAG_WRITE, &tag), 0);
  }
  ASSERT_EQ(ZemtTagSetValues(tag, 0, ZEMT_TYPE_ASCII, 0, text), 0);
}

// Entries below 254, of type 0 and the two positions are tags like any
// other: a directory rewritten for another change has every one of them
// with the bytes it had.
class EveryEntry : public WriteTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(EveryEntry, RewrittenPageKeepsEntriesNobodyChanged) {
  const Layout &layout = GetParam();
  fx::TiffBuilder b(layout.order);
  std::vector<fx::Entry> tags = fx::BasicImageTags(8, 4, 8, 1, 4);
  tags.push_back(fx::Short(100, {5}));
  tags.push_back(fx::Long(200, {1, 2, 3}));
  tags.push_back(fx::Rational(tiff::kTagXPosition, {1, 2}));
  tags.push_back(fx::Rational(tiff::kTagYPosition, {3, 4}));
  tags.push_back(fx::Short(tiff::kTagResolutionUnit, {2}));
  tags.push_back(fx::Raw(40000, 0, 9, Pattern(9, 1)));
  tags.push_back(fx::Long(65000, {7, 8, 9}));
  const std::vector<uint8_t> strip = Pattern(32, 5);
  b.AddStripPage({strip}, tags);
  const std::vector<uint8_t> before = b.Build();
  OpenDocument(before, layout.reserve);
  const ParsedIfd original = ParseIfd(before, Offsets().at(1), layout.big());

  TiffPage *page = OpenPage(1, kPageModeRead);
  ASSERT_NE(page, nullptr);
  SetLong(page, tiff::kTagResolutionUnit, 3);
  ASSERT_EQ(ZemTiffPageClose(page), 0) << doc->lastError;

  const ParsedIfd now = ParseIfd(Bytes(), Offsets().at(1), layout.big());
  for (const ParsedEntry &was : original.entries) {
    const ParsedEntry *e = now.find(was.tag);
    ASSERT_NE(e, nullptr) << "tag " << was.tag << " is missing";
    EXPECT_EQ(e->type, was.type) << "tag " << was.tag;
    if (was.tag != tiff::kTagResolutionUnit) {
      EXPECT_EQ(e->bytes, was.bytes) << "tag " << was.tag;
    }
  }
  EXPECT_EQ(now.entries.size(), original.entries.size());
  // libtiff says of the rewritten page what it says of the original (of
  // tags it does not know and of the entry of type 0), and nothing else.
  const std::string path = SaveForLibtiff();
  const std::string originalPath = path + ".original.tif";
  fixtures::PutBytes(originalPath, before);
  const oracle::DocumentState was = oracle::ReadDocumentState(originalPath);
  const oracle::DocumentState is = oracle::ReadDocumentState(path);
  std::remove(originalPath.c_str());
  ASSERT_EQ(is.pages.size(), 1u);
  EXPECT_EQ(is.pages[0].pieces, (std::vector<std::vector<uint8_t>>{strip}));
  EXPECT_EQ(is.messages, was.messages);
  EXPECT_EQ(is.pages[0].tags.at(tiff::kTagResolutionUnit), "3");
  EXPECT_EQ(is.pages[0].tags.at(tiff::kTagXPosition), was.pages[0].tags.at(tiff::kTagXPosition));
}

INSTANTIATE_TEST_SUITE_P(Cases, EveryEntry, AllLayouts(), fixtures::ParamName());

// Values larger than one piece of the writer, changed: SHORTs (swapped per
// value across piece boundaries), and BYTEs of odd size grown (the pad byte
// after the last piece).
struct LargeValueCase {
  const char *name;
  uint16_t type;
  uint32_t count;
  bool grow;
};

class LargeValueTest : public WriteTest, public ::testing::WithParamInterface<std::tuple<LargeValueCase, Layout>> {};

TEST_P(LargeValueTest, LargeValuesAreWrittenWhole) {
  const auto &[c, layout] = GetParam();
  std::vector<uint32_t> values(c.count);
  for (uint32_t k = 0; k < c.count; ++k) values[k] = (k * 2654435761u >> 7) & (c.type == fx::kByte ? 0xFF : 0xFFFF);
  fx::TiffBuilder b(layout.order);
  std::vector<fx::Entry> tags = fx::BasicImageTags(8, 2, 8, 1, 2);
  tags.push_back(fx::Entry{65000, c.type, c.count, values, {}, {}});
  const std::vector<uint8_t> strip = Pattern(16, 3);
  b.AddStripPage({strip}, tags);
  const std::vector<uint8_t> before = b.Build();
  OpenDocument(before, layout.reserve);
  const uint32_t oldOffset = ParseIfd(before, Offsets().at(1), layout.big()).find(65000)->field;
  TiffPage *page = OpenPage(1, kPageModeRead);
  ASSERT_NE(page, nullptr);
  ZemtTag *tag = Tag(page, 65000);
  if (c.grow) {
    values.push_back(0x5A);
    ASSERT_EQ(ZemtTagSetValues(tag, c.count, ZEMT_TYPE_LONG, 1, &values.back()), 0);
  } else {
    values[c.count / 2] = 0xBEEF;
    ASSERT_EQ(ZemtTagSetValues(tag, c.count / 2, ZEMT_TYPE_LONG, 1, &values[c.count / 2]), 0);
  }
  ASSERT_EQ(ZemTiffPageClose(page), 0) << doc->lastError;

  const ParsedIfd now = ParseIfd(Bytes(), Offsets().at(1), layout.big());
  const ParsedEntry *e = now.find(65000);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->count, values.size());
  // The old directory points at the old values until the new one is
  // written: changed values, grown or not, go to fresh room at the end.
  EXPECT_NE(e->field, oldOffset);
  const uint64_t size = uint64_t{fx::TypeSize(c.type)} * values.size();
  EXPECT_EQ(Bytes().size(), uint64_t{e->field} + size + (size & 1u)) << "an odd value ends with its pad byte";
  const std::string path = SaveForLibtiff();
  ExpectLibtiffPages(path, {{strip}});
  oracle::LibtiffFile lt(path);
  const auto read = lt.TagValues(65000);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, std::vector<uint64_t>(values.begin(), values.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LargeValueTest,
    ::testing::Combine(::testing::Values(LargeValueCase{"shorts_changed", fx::kShort, 100000, false},
                                         LargeValueCase{"odd_bytes_grown", fx::kByte, 131072, true}),
                       AllLayouts()),
    fixtures::ParamName());

// Offsets a page only claims, as crafted files have them: hundreds of
// millions of values whose place lies outside the file, or starts in it and
// runs past its end, or lies right behind the directory at the end of the
// file (so that the old directory's room takes them in). The tag holds the
// values that lie in the file. Read only, the page closes without a write;
// with a tag changed, the directory is rewritten and the claimed values keep
// their place with the count the file holds, nothing of the claimed size
// written.
constexpr uint32_t kBehindDirectory = 0;  // stands for the end of the directory

struct ClaimedCase {
  const char *name;
  uint16_t tag, type;
  uint32_t count, offset;
};

const ClaimedCase kClaimedCases[] = {
    {"tiles_of_unknown_type_far_outside", 324, 17152, 610140160, kFarOutside},
    {"tiles_claiming_more_than_2GB", 324, fx::kLong, 610140160, kFarOutside},
    {"strips_from_the_header_on", 273, fx::kLong, 52428800, 4},
    {"strips_behind_the_directory", 273, fx::kLong, 52428800, kBehindDirectory},
    {"strips_of_unknown_type_behind_the_directory", 273, 1796, 431874, kBehindDirectory},
};

// Whether the test changes a tag of the page before it closes it.
struct Edit {
  const char *name;
  bool change;
};

class ClaimedTest : public WriteTest, public ::testing::WithParamInterface<std::tuple<ClaimedCase, Edit, Layout>> {};

TEST_P(ClaimedTest, ValuesClaimedOutsideTheFileStayWhereTheyWere) {
  const auto &[c, edit, layout] = GetParam();
  const bool change = edit.change;
  fx::TiffBuilder b(layout.order);
  // The claimed offsets are the page's only data; the directory ends the file.
  std::vector<fx::Entry> tags = fx::BasicImageTags(8, 2, 8, 1, 2);
  tags.push_back(fx::Ascii(tiff::kTagImageDescription, "claims"));
  tags.back().valueField = 8;  // in front of the directory
  tags.push_back(fx::Dangling(c.tag, c.type, c.count, c.offset));
  std::sort(tags.begin(), tags.end(), [](const fx::Entry &x, const fx::Entry &y) { return x.tag < y.tag; });
  const uint32_t dir = 16;
  b.AddIfd(tags, dir);
  if (c.offset == kBehindDirectory) {
    for (fx::Entry &e : b.Ifd(0).entries)
      if (e.tag == c.tag) e.valueField = dir + 6 + 12 * static_cast<uint32_t>(tags.size());
  }
  const std::vector<uint8_t> before = b.Build();
  ASSERT_EQ(before.size(), dir + 6 + 12 * tags.size());
  OpenDocument(before, layout.reserve);
  TiffPage *page = OpenPage(1, kPageModeRead);
  ASSERT_NE(page, nullptr);
  const uint32_t start = c.offset == kBehindDirectory ? static_cast<uint32_t>(before.size()) : c.offset;
  const uint32_t held = start >= before.size() ? 0 : static_cast<uint32_t>((before.size() - start) / tiff::type_size(c.type));
  EXPECT_EQ(tag_count(Tag(page, c.tag)), held);
  if (change) SetText(page, tiff::kTagImageDescription, "changed");
  memio::ResetCounts();
  ASSERT_EQ(ZemTiffPageClose(page), 0) << doc->lastError;
  if (!change) {
    EXPECT_EQ(memio::Count(memio::Op::Write), 0);
    EXPECT_EQ(Bytes(), before);
    return;
  }
  EXPECT_LE(memio::Count(memio::Op::Write), 4) << "the pad byte, the directory, a value and the link at most";
  EXPECT_LT(memio::Size(kDocName), before.size() + 512);
  const ParsedIfd was = ParseIfd(before, dir, layout.big());
  const ParsedIfd now = ParseIfd(Bytes(), Offsets().at(1), layout.big());
  const ParsedEntry *claimed = now.find(c.tag);
  ASSERT_NE(claimed, nullptr);
  EXPECT_EQ(claimed->type, c.type);
  EXPECT_EQ(claimed->count, held);
  if (uint64_t{held} * tiff::type_size(c.type) > tiff::kInlineValueSize) {
    EXPECT_EQ(claimed->field, was.find(c.tag)->field);
  }
  ASSERT_NE(now.find(tiff::kTagImageDescription), nullptr);
  EXPECT_EQ(now.find(tiff::kTagImageDescription)->bytes, (std::vector<uint8_t>{'c', 'h', 'a', 'n', 'g', 'e', 'd', 0}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ClaimedTest,
                         ::testing::Combine(::testing::ValuesIn(kClaimedCases),
                                            ::testing::Values(Edit{"read_only", false}, Edit{"changed", true}),
                                            AllLayouts()),
                         fixtures::ParamName());

// A changed value that must move to the end of the file and would carry it
// past 2^31 - 1 bytes, its pad byte included: the close fails with the 2 GB
// code before it writes anything, and the page stays as it was.
struct PastLimitCase {
  const char *name;
  uint32_t beyondLimit;  // bytes of the moved value past the largest file, its pad byte included
  bool odd;
};

class PastLimitTest : public WriteTest, public ::testing::WithParamInterface<std::tuple<PastLimitCase, Layout>> {};

TEST_P(PastLimitTest, RewritePastTheLimitFailsBeforeWriting) {
  const auto &[c, layout] = GetParam();
  fx::TiffBuilder b(layout.order);
  std::vector<fx::Entry> tags = fx::BasicImageTags(8, 2, 8, 1, 2);
  tags.push_back(fx::Dangling(347, fx::kUndefined, 16, kFarOutside));  // JPEGTables is always loaded
  const std::vector<uint8_t> strip = Pattern(16, 3);
  b.AddStripPage({strip}, tags);
  std::vector<uint8_t> before = b.Build();
  if (before.size() % 2 != 0) before.push_back(0);
  OpenDocument(before, layout.reserve);
  TiffPage *page = OpenPage(1, kPageModeRead);
  ASSERT_NE(page, nullptr);
  // The values lie outside the file, so a change cannot stay there: they
  // go to the end of the file, which is even.
  ZemtTag *tables = Tag(page, tiff::kTagJpegTables);
  const uint64_t end = uint64_t{0x7FFFFFFF} + c.beyondLimit;
  const uint64_t size = end - before.size() - (c.odd ? 1 : 0);
  ASSERT_EQ(size % 2 == 1, c.odd);
  ASSERT_EQ(ZemtTagSetCount(tables, static_cast<uint32_t>(size)), 0);
  const uint32_t marker = 0xD8;
  ASSERT_EQ(ZemtTagSetValues(tables, 0, ZEMT_TYPE_BYTE, 1, &marker), 0);
  const std::vector<uint32_t> offsets = Offsets();
  memio::ResetCounts();
  EXPECT_EQ(ZemTiffPageClose(page), kErr2GBLimit);
  EXPECT_EQ(doc->lastError, kErr2GBLimit);
  EXPECT_EQ(memio::Count(memio::Op::Write), 0);
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(Offsets(), offsets);
}

INSTANTIATE_TEST_SUITE_P(Cases, PastLimitTest,
                         ::testing::Combine(::testing::Values(PastLimitCase{"one_byte_past", 1, false},
                                                              PastLimitCase{"pad_byte_past", 1, true},
                                                              PastLimitCase{"far_past", 0x10000001, false}),
                                            AllLayouts()),
                         fixtures::ParamName());

}  // namespace
