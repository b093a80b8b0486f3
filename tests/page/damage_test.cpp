// Directories that describe more than the file holds, or say one thing
// twice: the first entry of a tag counts, and a page whose values or data
// run past the end of the file is named damaged (kPagePropDamaged) while it
// still reads as the bytes the file holds.
#include <algorithm>
#include <cstring>
#include <map>

#include "page_fixture.h"
#include "support/byte_order.h"
#include "support/tiff_vocabulary.h"

namespace {

using fixtures::ByteOrder;
using fixtures::Entry;

// The entries of the directory at `at` by tag, each tag's entries in file order.
std::map<uint16_t, std::vector<uint32_t>> FieldsByTag(const std::vector<uint8_t> &bytes, uint32_t at, ByteOrder order) {
  const fixtures::TiffBuilder b(order);
  std::map<uint16_t, std::vector<uint32_t>> out;
  const uint16_t n = b.Get16(bytes, at);
  for (uint16_t k = 0; k < n; ++k) {
    const uint32_t entry = at + 2 + 12u * k;
    const uint16_t type = b.Get16(bytes, entry + 2);
    const uint32_t field = type == fixtures::kShort ? b.Get16(bytes, entry + 8) : b.Get32(bytes, entry + 8);
    out[b.Get16(bytes, entry)].push_back(field);
  }
  return out;
}

// All of a page's data as page read delivers them, and the last error at the end.
std::vector<uint8_t> ReadAll(TiffPage *page, int32_t *end) {
  std::vector<uint8_t> out, buffer(64);
  for (int calls = 0; calls < 10000; ++calls) {
    const int32_t got = ZemTiffPageRead(page, buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (got < 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);
  }
  *end = ZemTiffError(page->doc);
  return out;
}

// ---- duplicated entries ------------------------------------------------------

struct DuplicateCase {
  const char *name;
  std::vector<Entry> entries;  // after StripOffsets and StripByteCounts
  uint16_t tag;
  bool hasValue;   // the first entry's value reads as a number
  uint32_t value;  // the first entry's value
};

const DuplicateCase kDuplicates[] = {
    {"width_then_another_width",
     {fixtures::Long(tiff::kTagImageWidth, {88}), fixtures::Long(tiff::kTagImageWidth, {590})},
     tiff::kTagImageWidth,
     true,
     88},
    {"apart_with_other_tags_between",
     {fixtures::Short(tiff::kTagImageLength, {9}), fixtures::Short(tiff::kTagCompression, {1}),
      fixtures::Short(tiff::kTagImageLength, {700})},
     tiff::kTagImageLength,
     true,
     9},
    {"of_another_type", {fixtures::Short(40000, {3}), fixtures::Ascii(40000, "second")}, 40000, true, 3},
    // The first entry is of no type; the second does not stand in for it.
    {"first_of_no_type", {fixtures::Raw(40001, 0, 2, {1, 2}), fixtures::Long(40001, {5})}, 40001, false, 0},
    // A later entry of the page property the driver sets is not taken from the file.
    {"page_property_claimed", {fixtures::Long(kPagePropDamaged, {7})}, kPagePropDamaged, false, 0},
};

class Duplicates : public PageTest,
                   public ::testing::WithParamInterface<std::tuple<DuplicateCase, ByteOrder, uint32_t>> {};

TEST_P(Duplicates, TheFirstEntryCounts) {
  const auto &[c, order, mode] = GetParam();
  fixtures::TiffBuilder b(order);
  const uint32_t strip = b.AddBlob(Pattern(4, 1));
  std::vector<Entry> entries = {fixtures::Long(tiff::kTagStripOffsets, {strip}),
                                fixtures::Long(tiff::kTagStripByteCounts, {4})};
  entries.insert(entries.end(), c.entries.begin(), c.entries.end());
  b.AddIfd(entries);
  OpenDocument(b.Build());
  PagePtr page = Open(1, mode);
  ASSERT_NE(page, nullptr);
  const std::vector<uint32_t> ids = TagIds(page.get());
  const bool property = c.tag == kPagePropDamaged;
  EXPECT_EQ(std::count(ids.begin(), ids.end(), c.tag), property ? 0 : 1);
  if (c.hasValue) {
    EXPECT_EQ(tag_value(Tag(page.get(), c.tag), 0), c.value);
  }
  // No later entry of the tag is kept as one that made a tag.
  int kept = 0;
  for (int16_t k = 0; k < page->entryCount; ++k) {
    uint16_t tag = 0;
    std::memcpy(&tag, page->entries + 12 * k, 2);
    kept += tag == c.tag && page->entryMadeNoTag[k] == 0;
  }
  EXPECT_EQ(kept, property ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Page, Duplicates,
                         ::testing::Combine(::testing::ValuesIn(kDuplicates), fixtures::BothOrders(),
                                            ::testing::Values(uint32_t{kPageModeRead}, uint32_t{kPageModeRaw})),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == ByteOrder::Big ? "_Motorola" : "_Intel") +
                                  (std::get<2>(info.param) == kPageModeRaw ? "_raw" : "");
                         });

// A changed page's directory is written with the first entry's value, once.
TEST_F(PageTest, AChangedPageKeepsTheFirstOfTwoEntries) {
  fixtures::TiffBuilder b(ByteOrder::Big);
  const uint32_t strip = b.AddBlob(Pattern(4, 1));
  b.AddIfd({fixtures::Long(tiff::kTagImageWidth, {88}), fixtures::Long(tiff::kTagImageWidth, {590}),
            fixtures::Long(tiff::kTagStripOffsets, {strip}), fixtures::Long(tiff::kTagStripByteCounts, {4})});
  OpenDocument(b.Build());
  TiffPage *page = nullptr;
  ASSERT_EQ(ZemTiffPageOpen(doc, &page, 1, kPageModeRead), 0);
  ASSERT_EQ(ZemtTagSetLong(Tag(page, tiff::kTagStripByteCounts), 3), 0);
  ASSERT_EQ(ZemTiffPageClose(page), 0);
  const auto fields = FieldsByTag(Bytes(), tag_value(doc->ifdOffsets, 1), ByteOrder::Big);
  EXPECT_EQ(fields.at(tiff::kTagImageWidth), std::vector<uint32_t>{88});
  EXPECT_EQ(fields.at(tiff::kTagStripByteCounts), std::vector<uint32_t>{3});
}

// ---- damaged pages ----------------------------------------------------------

// The data of each page: 40 bytes at kDataAt, behind its directory, the file
// ending `cut` bytes into them.
constexpr uint32_t kDataAt = 512;
constexpr uint32_t kData = 40;

struct DamageCase {
  const char *name;
  uint32_t cut;                // bytes of the data the file holds (kData: all)
  std::vector<Entry> entries;  // StripOffsets and StripByteCounts are the case's own
  uint32_t damage;             // the property's value, 0 for none
  uint32_t delivered;          // bytes page read delivers
  int32_t deliveredRaw = -1;   // opened raw, when that differs
};

std::vector<DamageCase> DamageCases() {
  using fixtures::Long;
  const Entry width = Long(tiff::kTagImageWidth, {8});
  const Entry length = Long(tiff::kTagImageLength, {5});
  const Entry bits = fixtures::Short(tiff::kTagBitsPerSample, {8});
  auto strips = [](std::vector<uint32_t> offsets, std::vector<uint32_t> counts) {
    return std::vector<Entry>{Long(tiff::kTagStripOffsets, offsets), Long(tiff::kTagStripByteCounts, counts)};
  };
  auto with = [&](std::vector<Entry> a, std::vector<Entry> more) {
    a.insert(a.end(), more.begin(), more.end());
    a.insert(a.end(), {width, length, bits});
    return a;
  };
  return {
      {"sound", kData, with(strips({kDataAt, kDataAt + 20}, {20, 20}), {}), 0, kData},
      {"one_strip_cut_by_the_end", 30, with(strips({kDataAt}, {kData}), {}), kDamageDataCut, 30},
      {"the_second_strip_cut", 30, with(strips({kDataAt, kDataAt + 20}, {20, 20}), {}), kDamageDataCut, 30},
      {"a_strip_past_the_end", kData, with(strips({kDataAt, 0x7000000}, {kData, 20}), {}), kDamageDataCut, kData},
      {"a_count_read_as_negative", kData, with(strips({kDataAt}, {0x80000000}), {}), kDamageDataCut, kData},
      {"tiles_cut", 30,
       with({Long(tiff::kTagTileOffsets, {kDataAt, kDataAt + 20}), Long(tiff::kTagTileByteCounts, {20, 20}),
             Long(tiff::kTagTileWidth, {16}), Long(tiff::kTagTileLength, {16})},
            {}),
       kDamageDataCut, 30},
      // Counts the repairs make up or a sparse writer left empty are no damage.
      {"no_counts_at_all", kData, with({Long(tiff::kTagStripOffsets, {kDataAt})}, {}), 0, kData, 0},
      {"an_empty_strip_at_offset_0", kData, with(strips({kDataAt, 0}, {kData, 0}), {}), 0, kData},
      {"values_cut", kData,
       with(strips({kDataAt}, {kData}),
            {fixtures::Dangling(tiff::kTagImageDescription, fixtures::kAscii, 500, kDataAt)}),
       kDamageValuesCut, kData},
      {"values_and_data_cut", 30,
       with(strips({kDataAt}, {kData}), {fixtures::Dangling(40000, fixtures::kLong, 100, 0x100000)}),
       kDamageDataCut | kDamageValuesCut, 30},
      // An entry that claims the property is no tag: the driver alone names damage.
      {"a_claim_of_damage", kData, with(strips({kDataAt}, {kData}), {Long(kPagePropDamaged, {3})}), 0, kData},
      {"a_claim_of_no_damage", 30, with(strips({kDataAt}, {kData}), {Long(kPagePropDamaged, {0})}), kDamageDataCut, 30},
  };
}

class Damage : public PageTest, public ::testing::WithParamInterface<std::tuple<DamageCase, ByteOrder, uint32_t>> {};

TEST_P(Damage, ThePageIsNamedAndReadsWhatTheFileHolds) {
  const auto &[c, order, mode] = GetParam();
  fixtures::TiffBuilder b(order);
  std::vector<Entry> entries = c.entries;
  std::stable_sort(entries.begin(), entries.end(), [](const Entry &l, const Entry &r) { return l.tag < r.tag; });
  b.AddIfd(entries, 8);
  b.AddBlob(Pattern(kData, 1), kDataAt);
  b.Truncate(kDataAt + c.cut);
  const std::vector<uint8_t> file = b.Build();
  ASSERT_EQ(file.size(), kDataAt + c.cut);
  OpenDocument(file);
  PagePtr page = Open(1, mode);
  ASSERT_NE(page, nullptr);
  ZemtTag *property = Tag(page.get(), kPagePropDamaged);
  if (c.damage == 0) {
    EXPECT_EQ(property, nullptr) << "a sound page has no damage property";
  } else {
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(tag_value(property, 0), c.damage);
    EXPECT_EQ(tag_flags(property) & ZEMT_FLAG_WRITE, 0u) << "never written to a directory";
  }
  int32_t end = 0;
  const std::vector<uint8_t> data = ReadAll(page.get(), &end);
  EXPECT_EQ(end, kErrDataExhausted) << "the data end as usual";
  const bool raw = mode == kPageModeRaw && c.deliveredRaw >= 0;
  EXPECT_EQ(data.size(), raw ? static_cast<uint32_t>(c.deliveredRaw) : c.delivered);
  if (!data.empty()) {
    EXPECT_EQ(data, std::vector<uint8_t>(file.begin() + kDataAt, file.begin() + kDataAt + data.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Page, Damage,
                         ::testing::Combine(::testing::ValuesIn(DamageCases()), fixtures::BothOrders(),
                                            ::testing::Values(uint32_t{kPageModeRead}, uint32_t{kPageModeRaw})),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == ByteOrder::Big ? "_Motorola" : "_Intel") +
                                  (std::get<2>(info.param) == kPageModeRaw ? "_raw" : "");
                         });

// A directory the end of the file cuts short between two entries: an edit
// that appends first fills its missing entries with zeros, which make no
// tag, so that what it appends never becomes entries of that page.
TEST_F(PageTest, AnAppendLeavesACutDirectoryAsItReads) {
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    SCOPED_TRACE(order == ByteOrder::Big ? "Motorola" : "Intel");
    ASSERT_NO_FATAL_FAILURE(StartAfresh());
    fixtures::TiffBuilder b(order);
    const uint32_t strip = b.AddBlob(Pattern(8, 1));
    const size_t ifd =
        b.AddIfd({fixtures::Long(tiff::kTagImageWidth, {8}), fixtures::Long(tiff::kTagStripOffsets, {strip}),
                  fixtures::Long(tiff::kTagStripByteCounts, {8}), fixtures::Long(40000, {7})});
    b.Ifd(ifd).entryCount = 40;
    std::vector<uint8_t> bytes = b.Build();
    b.Truncate(static_cast<uint32_t>(bytes.size() - 16));  // the last entry and the link
    OpenDocument(b.Build());
    std::vector<uint32_t> before;
    {
      PagePtr page = Open(1, kPageModeRaw);
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(tag_value(Tag(page.get(), kPagePropDamaged), 0), uint32_t{kDamageDirectoryCut});
      before = TagIds(page.get());
    }
    TiffPage *added = nullptr;
    ASSERT_EQ(ZemTiffPageOpen(doc, &added, 2, kPageModeInsert), 0);
    const std::vector<uint8_t> data = Pattern(64, 0xEE);
    ASSERT_EQ(ZemTiffPageWrite(added, data.data(), 64), 64);
    ASSERT_EQ(ZemTiffPageClose(added), 0) << ZemTiffError(doc);
    ASSERT_GT(Bytes().size(), tag_value(doc->ifdOffsets, 1) + tiff::directory_size(40))
        << "the directory's bytes are there now";

    const std::vector<uint8_t> edited = Bytes();
    ASSERT_NO_FATAL_FAILURE(StartAfresh());
    OpenDocument(edited);
    PagePtr page = Open(1, kPageModeRaw);
    ASSERT_NE(page, nullptr);
    std::vector<uint32_t> after = TagIds(page.get());
    std::erase(before, uint32_t{kPagePropDamaged});
    std::erase(after, uint32_t{kPagePropDamaged});
    EXPECT_EQ(after, before);
    EXPECT_EQ(ZemTiffDocPageCount(doc), 2);
  }
}

}  // namespace
