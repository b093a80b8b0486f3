// Which tags of a closing page reach its directory, and the values the close
// settles on the host's behalf.
#include <array>

#include "frame/tiff_doc.h"
#include "page/close_steps.h"
#include "page/orientation.h"
#include "page/tiff_page.h"
#include "page/untagged_entry.h"
#include "support/tags.h"

namespace {

constexpr uint32_t kColorMap = 320, kPlanar = 284, kFillOrder = 266, kT4Options = 292, kT6Options = 293;
constexpr uint32_t kOrientation = 274, kJpegTables = 347, kYCbCrSubSampling = 530, kReferenceBlackWhite = 532;
constexpr uint32_t kTwinA = 32932, kTwinB = 34820;
constexpr uint32_t kPageProperty = kPagePropReserved700;

bool is_old_style_jpeg(uint32_t c16) { return c16 == 6 || c16 == 50014 || c16 == 50015; }

uint32_t first_value(ZemtTag *tag) {
  uint32_t v = 0;
  ZemtTagGetLong(tag, &v);
  return v;
}

// Sets a value without counting it as a change of the host's.
void set_long_keeping_flags(ZemtTag *tag, uint32_t value) {
  uint32_t flags = tag_flags(tag);
  ZemtTagSetLong(tag, value);
  ZemtTagSetFlags(tag, flags);
}

void clear_write_flag(ZemtTag *tag) {
  if (tag != nullptr) ZemtTagSetFlags(tag, tag_flags(tag) & ~uint32_t{ZEMT_FLAG_WRITE});
}

ZemtTag *find_or_add_long(ZemtTagList *list, uint32_t id) {
  ZemtTag *tag = ZemtTagListFind(list, id);
  if (tag == nullptr) tag_add(list, id, ZEMT_TYPE_LONG, ZEMT_FLAG_WRITE, &tag);
  return tag;
}

// Bytes per row, 0 when the compression gives rows no fixed size. A size
// that does not fit a signed 32-bit number counts as unknown.
uint32_t row_size(const CloseState &st) {
  const bool separate = (st.planar == 2 || st.planar == 5000) && st.spp == 3;
  const uint64_t bits = separate ? uint64_t{st.width} * st.bps : uint64_t{st.width} * st.spp * st.bps;
  const uint64_t planes = separate ? 3 : 1;
  uint64_t size = 0;
  if (st.compression == 1) size = planes * ((bits + 7) / 8);
  if (st.compression == 32771) size = planes * 2 * ((bits + 15) / 16);
  if (st.compression == 50001) size = planes * 4 * ((bits + 31) / 32);
  return size > 0x7FFFFFFFu ? 0 : static_cast<uint32_t>(size);
}

bool has_old_entry(const TiffPage *page, uint16_t id) {
  for (int32_t k = 0; k < old_entry_count(page); ++k)
    if (old_entry(page, k).tag == id) return true;
  return false;
}

// Offsets of the tables the scanner found, one per frame component.
void add_jpeg_table_tags(TiffPage *page) {
  const uint32_t n = page->jpeg.frameComponents;
  if (n == 0) return;  // no baseline frame header: there is nothing to point at
  std::array<uint32_t, 255> q{}, dc{}, ac{};
  for (uint32_t c = 0; c < n; ++c) {
    // Components past the fourth have no selector bits; they use table 0.
    const uint8_t bits = c < 4 ? page->jpeg.componentTables[c] : 0;
    q[c] = page->jpeg.qTableOffsets[(bits >> 2) & 1u];
    dc[c] = page->jpeg.dcTableOffsets[(bits >> 1) & 1u];
    ac[c] = page->jpeg.acTableOffsets[bits & 1u];
  }
  const std::pair<uint32_t, const uint32_t *> tables[] = {{519, q.data()}, {520, dc.data()}, {521, ac.data()}};
  for (const auto &[id, values] : tables) {
    ZemtTag *tag = find_or_add_long(page->tags, id);
    ZemtTagSetValues(tag, 0, ZEMT_TYPE_LONG, n, values);
    ZemtTagSetCount(tag, n);
  }
}

// Old-style JPEG: the directory points into the one stream the page holds,
// which starts at its first strip and runs over every byte written.
void settle_old_style_jpeg(TiffPage *page) {
  ZemtTagSetLong(page->compression, 6);
  ZemtTag *length = ZemtTagListFind(page->tags, 514);
  if (length != nullptr) ZemtTagSetLong(length, page->pageBytes);
  ZemtTagSetLong(find_or_add_long(page->tags, 512), 1);
  add_jpeg_table_tags(page);
}

void apply_option_rules(TiffPage *page, CloseState &st) {
  const bool keep = page->doc->keepDefaultTags != 0;
  const uint32_t c16 = st.c16();
  if (page->t4Options != nullptr && !((c16 == 2 || c16 == 3) && (first_value(page->t4Options) != 0 || keep)))
    st.dropRules |= kDropT4;
  if (page->t6Options != nullptr && !(c16 == 4 && (first_value(page->t6Options) != 0 || keep))) st.dropRules |= kDropT6;
}

void apply_twin_rule(TiffPage *page, CloseState &st) {
  ZemtTag *a = ZemtTagListFind(page->tags, kTwinA);
  ZemtTag *b = ZemtTagListFind(page->tags, kTwinB);
  if (a == nullptr || b == nullptr) return;
  const bool aChanged = (tag_flags(a) & ZEMT_FLAG_CHANGED) != 0;
  const bool bChanged = (tag_flags(b) & ZEMT_FLAG_CHANGED) != 0;
  if (aChanged != bChanged) st.droppedTwin = aChanged ? kTwinB : kTwinA;
}

uint32_t drop_rule_of(uint32_t id) {
  switch (id) {
    case kColorMap: return kDropColorMap;
    case kPlanar: return kDropPlanar;
    case kFillOrder: return kDropFillOrder;
    case kT4Options: return kDropT4;
    case kT6Options: return kDropT6;
    default: return 0;
  }
}

// Old entries that never became tags have nothing in the list to match;
// the comparison steps over them.
uint32_t skip_untagged(const TiffPage *page, uint32_t i) {
  const auto n = static_cast<uint32_t>(old_entry_count(page));
  while (i < n) {
    const OldEntry o = old_entry(page, static_cast<int32_t>(i));
    if (!entry_makes_no_tag(o.tag, o.type)) break;
    ++i;
  }
  return i;
}
// Three samples are RGB or, for the JPEG kinds, YCbCr. A colour space the
// host named itself (CIELab, LogLuv, separated inks ...) is kept: only the
// values that cannot describe three colour samples, or name RGB or YCbCr, are
// settled here.
static bool photometric_follows_samples(uint32_t photometric) { return photometric <= 3 || photometric == 6; }

}  // namespace

int32_t settle_new_page(TiffPage *page, CloseState &st) {
  const uint32_t row = row_size(st);
  if (row != 0) {
    st.length = page->pageBytes / row;
    ZemtTagSetLong(page->imageLength, st.length);
  }
  if (tag_count(page->stripOffsets) == 1) ZemtTagSetLong(page->rowsPerStrip, st.length);
  if (st.spp != 1 && page->bitsPerSample != nullptr) {
    for (uint32_t k = tag_count(page->bitsPerSample); k < st.spp; ++k) {
      int32_t rc = ZemtTagSetValues(page->bitsPerSample, k, ZEMT_TYPE_LONG, 1, &st.bps);
      if (rc != 0) return rc;
    }
  }
  const uint32_t c16 = st.c16();
  if (c16 != 7 && st.spp == 3 && photometric_follows_samples(first_value(page->photometric)))
    ZemtTagSetLong(page->photometric, is_old_style_jpeg(c16) ? 6 : 2);
  return 0;
}

void SettleJpegTags(TiffPage *page, const CloseState &st) {
  ZemtTag *tables = ZemtTagListFind(page->tags, kJpegTables);
  if (tables != nullptr && tag_count(tables) == 0) clear_write_flag(tables);
  ZemtTag *refBlackWhite = ZemtTagListFind(page->tags, kReferenceBlackWhite);
  if (refBlackWhite != nullptr && st.c16() == 7 && first_value(page->photometric) == 6) {
    static const uint32_t kYCbCrRange[12] = {0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1};
    ZemtTagSetValues(refBlackWhite, 0, ZEMT_TYPE_RATIONAL, 6, kYCbCrRange);
    return;
  }
  clear_write_flag(refBlackWhite);
  clear_write_flag(ZemtTagListFind(page->tags, kYCbCrSubSampling));
}

void apply_write_rules(TiffPage *page, CloseState &st) {
  uint32_t photometric = 0;
  if (page->photometric != nullptr && ZemtTagGetLong(page->photometric, &photometric) == 0 && photometric != 3)
    st.dropRules |= kDropColorMap;
  if (ZemtTag *orientation = ZemtTagListFind(page->tags, kOrientation); orientation != nullptr)
    set_long_keeping_flags(orientation, orientation_to_file(first_value(orientation)));
  // Separate planes of two, four or more samples are not a default: without
  // the tag a reader would take the planes for one interleaved strip.
  if (page->planarConfig != nullptr && page->samplesPerPixel != nullptr && st.spp != 3 &&
      (st.spp <= 1 || st.planar == 1))
    st.dropRules |= kDropPlanar;
  if (page->fillOrder != nullptr && first_value(page->fillOrder) == 1 && !has_old_entry(page, kFillOrder) &&
      page->doc->keepDefaultTags == 0)
    st.dropRules |= kDropFillOrder;
  apply_twin_rule(page, st);
  apply_option_rules(page, st);
  if (st.c16() == 7 && st.compression != 7) set_long_keeping_flags(page->compression, 7);
  if (st.writing && page->stripIndex >= 0 && is_old_style_jpeg(st.c16())) settle_old_style_jpeg(page);
}

void compare_with_old_directory(TiffPage *page, CloseState &st) {
  const auto oldCount = static_cast<uint32_t>(old_entry_count(page));
  const bool hasOld = oldCount > 0;
  uint32_t i = 0;
  const int32_t count = ZemtTagListCount(page->tags);
  for (int32_t t = 0; t < count; ++t) {
    ZemtTag *tag = ZemtTagListGetAt(page->tags, t);
    const uint32_t id = tag_id(tag);
    i = skip_untagged(page, i);
    const bool oldMatches = i < oldCount && old_entry(page, static_cast<int32_t>(i)).tag == id;
    if (id == st.droppedTwin) continue;
    if (id == kPageProperty && !oldMatches) continue;
    if (const uint32_t rule = drop_rule_of(id); (st.dropRules & rule) != 0) {
      if (!oldMatches) continue;
      st.dropRules &= ~rule;
    }
    const uint32_t flags = tag_flags(tag);
    if ((flags & ZEMT_FLAG_WRITE) == 0) continue;
    if (hasOld && !st.changed && !oldMatches) st.changed = true;
    ++i;
    if ((flags & ZEMT_FLAG_CHANGED) != 0) st.changed = true;
    if (id != kPageProperty) st.written.push_back(tag);
  }
  st.compared = skip_untagged(page, i);
}
