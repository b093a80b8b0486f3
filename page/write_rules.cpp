// Which tags of a closing page reach its directory, and the values the close
// settles on the host's behalf.
#include <array>

#include "frame/tiff_doc.h"
#include "page/close_steps.h"
#include "page/row_size.h"
#include "page/tiff_page.h"
#include "page/write.h"
#include "support/orientation.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

constexpr uint32_t kPageProperty = kPagePropReserved700;
// A second planar value hosts give separate planes; rows are sized as for
// tiff::kPlanarSeparate.
constexpr uint32_t kPlanarSeparateOfHosts = 5000;

// Sets a value without counting it as a change of the host's.
void set_long_keeping_flags(ZemtTag *tag, uint32_t value) {
  uint32_t flags = tag_flags(tag);
  ZemtTagSetLong(tag, value);
  ZemtTagSetFlags(tag, flags);
}

// Bytes per row, 0 when the compression gives rows no fixed size.
uint32_t row_size(const CloseState &state) {
  const bool separateNamed = state.planar == tiff::kPlanarSeparate || state.planar == kPlanarSeparateOfHosts;
  const bool separate = separateNamed && state.samplesPerPixel == 3;
  const uint64_t bits = separate ? uint64_t{state.width} * state.bitsPerSample
                                 : uint64_t{state.width} * state.samplesPerPixel * state.bitsPerSample;
  return fixed_row_size(state.compression, bits, separate ? 3 : 1);
}

bool has_old_entry(const TiffPage *page, uint16_t id) {
  for (int32_t k = 0; k < old_entry_count(page); ++k)
    if (old_entry(page, k).tag == id) return true;
  return false;
}

// Offsets of the tables the scanner found, one per frame component.
void add_jpeg_table_tags(TiffPage *page) {
  const JpegScan &scan = page->jpeg;
  const uint32_t components = scan.frameComponents;
  if (components == 0) return;  // no baseline frame header: there is nothing to point at
  std::array<uint32_t, 255> quantTables{}, dcTables{}, acTables{};
  for (uint32_t component = 0; component < components; ++component) {
    // Components past the fourth have no selector bits; they use table 0.
    const uint8_t selectors = component < 4 ? scan.componentTables[component] : 0;
    quantTables[component] = scan.qTableOffsets[(selectors >> 2) & 1u];
    dcTables[component] = scan.dcTableOffsets[(selectors >> 1) & 1u];
    acTables[component] = scan.acTableOffsets[selectors & 1u];
  }
  const std::pair<uint32_t, const uint32_t *> tables[] = {{tiff::kTagJpegQTables, quantTables.data()},
                                                          {tiff::kTagJpegDCTables, dcTables.data()},
                                                          {tiff::kTagJpegACTables, acTables.data()}};
  for (const auto &[id, values] : tables) {
    ZemtTag *tag = find_or_add_long(page->tags, id);
    ZemtTagSetValues(tag, 0, ZEMT_TYPE_LONG, components, values);
    ZemtTagSetCount(tag, components);
  }
}

// Old-style JPEG: the directory points into the one stream the page holds,
// which starts at its first strip and runs over every byte written.
void settle_old_style_jpeg(TiffPage *page) {
  ZemtTagSetLong(page->compression, tiff::kCompressionOldJpeg);
  ZemtTag *length = ZemtTagListFind(page->tags, tiff::kTagJpegInterchangeFormatLength);
  if (length != nullptr) ZemtTagSetLong(length, page->pageBytes);
  ZemtTagSetLong(find_or_add_long(page->tags, tiff::kTagJpegProc), 1);  // the baseline process
  add_jpeg_table_tags(page);
}

// An option tag stays for its own compression when it says something or the
// host keeps default tags.
bool option_kept(ZemtTag *options, bool forItsCompression, bool keepDefaults) {
  return forItsCompression && (tag_value(options, 0) != 0 || keepDefaults);
}

void apply_option_rules(TiffPage *page, CloseState &state) {
  const bool keep = page->doc->keepDefaultTags != 0;
  const uint32_t compression = state.compression16();
  const bool faxT4 = compression == tiff::kCompressionModifiedG3 || compression == tiff::kCompressionG3;
  const bool faxT6 = compression == tiff::kCompressionG4;
  if (page->t4Options != nullptr && !option_kept(page->t4Options, faxT4, keep)) state.dropRules |= kDropT4;
  if (page->t6Options != nullptr && !option_kept(page->t6Options, faxT6, keep)) state.dropRules |= kDropT6;
}

bool changed_by_host(ZemtTag *tag) { return (tag_flags(tag) & ZEMT_FLAG_CHANGED) != 0; }

void apply_annotation_pair_rule(TiffPage *page, CloseState &state) {
  ZemtTag *annotation = ZemtTagListFind(page->tags, tiff::kTagWangAnnotation);
  ZemtTag *partner = ZemtTagListFind(page->tags, tiff::kTagAnnotationPartner);
  if (annotation == nullptr || partner == nullptr) return;
  const bool annotationChanged = changed_by_host(annotation);
  if (annotationChanged != changed_by_host(partner))
    state.staleAnnotation = annotationChanged ? tiff::kTagAnnotationPartner : tiff::kTagWangAnnotation;
}

uint32_t drop_rule_of(uint32_t id) {
  switch (id) {
    case tiff::kTagColorMap: return kDropColorMap;
    case tiff::kTagPlanarConfig: return kDropPlanar;
    case tiff::kTagFillOrder: return kDropFillOrder;
    case tiff::kTagT4Options: return kDropT4;
    case tiff::kTagT6Options: return kDropT6;
    default: return 0;
  }
}

// Three samples are RGB or, for the JPEG kinds, YCbCr. A colour space the
// host named itself (CIELab, LogLuv, separated inks ...) is kept: only the
// values that cannot describe three colour samples, or name RGB or YCbCr, are
// settled here.
bool photometric_follows_samples(uint32_t photometric) {
  return photometric <= tiff::kPhotometricPalette || photometric == tiff::kPhotometricYCbCr;
}

}  // namespace

int32_t settle_new_page(TiffPage *page, CloseState &state) {
  if (page_copies_tags(page)) return 0;
  // Tiles are padded to whole tiles: their bytes do not count rows.
  const uint32_t row = page_writes_tiles(page) ? 0 : row_size(state);
  if (row != 0) {
    state.length = page->pageBytes / row;
    ZemtTagSetLong(page->imageLength, state.length);
  }
  if (tag_count(page->stripOffsets) == 1) ZemtTagSetLong(page->rowsPerStrip, state.length);
  if (state.samplesPerPixel != 1 && page->bitsPerSample != nullptr) {
    for (uint32_t k = tag_count(page->bitsPerSample); k < state.samplesPerPixel; ++k) {
      int32_t rc = ZemtTagSetValues(page->bitsPerSample, k, ZEMT_TYPE_LONG, 1, &state.bitsPerSample);
      if (rc != 0) return rc;
    }
  }
  const uint32_t compression = state.compression16();
  if (compression != tiff::kCompressionJpeg && state.samplesPerPixel == 3 &&
      photometric_follows_samples(tag_value(page->photometric, 0))) {
    const bool oldStyleJpeg = tiff::is_old_style_jpeg_for_writing(compression);
    ZemtTagSetLong(page->photometric, oldStyleJpeg ? tiff::kPhotometricYCbCr : tiff::kPhotometricRgb);
  }
  return 0;
}

void SettleJpegTags(TiffPage *page, const CloseState &state) {
  if (page_copies_tags(page)) return;
  ZemtTag *tables = ZemtTagListFind(page->tags, tiff::kTagJpegTables);
  if (tables != nullptr && tag_count(tables) == 0) tag_clear_write(tables);
  ZemtTag *refBlackWhite = ZemtTagListFind(page->tags, tiff::kTagReferenceBlackWhite);
  if (refBlackWhite != nullptr && state.compression16() == tiff::kCompressionJpeg &&
      tag_value(page->photometric, 0) == tiff::kPhotometricYCbCr) {
    static const uint32_t kYCbCrRange[12] = {0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1};
    ZemtTagSetValues(refBlackWhite, 0, ZEMT_TYPE_RATIONAL, 6, kYCbCrRange);
    return;
  }
  tag_clear_write(refBlackWhite);
  tag_clear_write(ZemtTagListFind(page->tags, tiff::kTagYCbCrSubSampling));
}

void apply_write_rules(TiffPage *page, CloseState &state) {
  uint32_t photometric = 0;
  if (page->photometric != nullptr && ZemtTagGetLong(page->photometric, &photometric) == 0 &&
      photometric != tiff::kPhotometricPalette)
    state.dropRules |= kDropColorMap;
  if (ZemtTag *orientation = ZemtTagListFind(page->tags, tiff::kTagOrientation); orientation != nullptr)
    set_long_keeping_flags(orientation, orientation_to_file(tag_value(orientation, 0)));
  // Separate planes of two, four or more samples are not a default: without
  // the tag a reader would take the planes for one interleaved strip.
  if (page->planarConfig != nullptr && page->samplesPerPixel != nullptr && state.samplesPerPixel != 3 &&
      (state.samplesPerPixel <= 1 || state.planar == tiff::kPlanarContiguous))
    state.dropRules |= kDropPlanar;
  if (page->fillOrder != nullptr && tag_value(page->fillOrder, 0) == tiff::kFillOrderMsbFirst &&
      !has_old_entry(page, tiff::kTagFillOrder) && page->doc->keepDefaultTags == 0)
    state.dropRules |= kDropFillOrder;
  apply_annotation_pair_rule(page, state);
  apply_option_rules(page, state);
  // A copied page keeps every tag its source had.
  if (page_copies_tags(page)) {
    state.dropRules = 0;
    state.staleAnnotation = 0;
  }
  if (state.compression16() == tiff::kCompressionJpeg && state.compression != tiff::kCompressionJpeg)
    set_long_keeping_flags(page->compression, tiff::kCompressionJpeg);
  if (state.writing && page->stripIndex >= 0 && !page_copies_tags(page) &&
      tiff::is_old_style_jpeg_for_writing(state.compression16()))
    settle_old_style_jpeg(page);
}

// Old entries that never became tags have nothing in the list to match;
// the comparison steps over them.
uint32_t skip_untagged(const TiffPage *page, uint32_t i) {
  const auto n = static_cast<uint32_t>(old_entry_count(page));
  while (i < n && old_entry_made_no_tag(page, static_cast<int32_t>(i))) ++i;
  return i;
}

void compare_with_old_directory(TiffPage *page, CloseState &state) {
  const auto oldCount = static_cast<uint32_t>(old_entry_count(page));
  const bool hasOld = oldCount > 0;
  uint32_t i = 0;
  const int32_t count = ZemtTagListCount(page->tags);
  for (int32_t t = 0; t < count; ++t) {
    ZemtTag *tag = ZemtTagListGetAt(page->tags, t);
    const uint32_t id = tag_id(tag);
    i = skip_untagged(page, i);
    const bool oldMatches = i < oldCount && old_entry(page, static_cast<int32_t>(i)).tag == id;
    // Tag 0 is a tag like any other: 0 names no stale annotation.
    if (state.staleAnnotation != 0 && id == state.staleAnnotation) continue;
    if (id == kPageProperty && !oldMatches) continue;
    if (const uint32_t rule = drop_rule_of(id); (state.dropRules & rule) != 0) {
      if (!oldMatches) continue;
      state.dropRules &= ~rule;
    }
    const uint32_t flags = tag_flags(tag);
    if ((flags & ZEMT_FLAG_WRITE) == 0) continue;
    if (hasOld && !state.changed && !oldMatches) state.changed = true;
    ++i;
    if ((flags & ZEMT_FLAG_CHANGED) != 0) state.changed = true;
    if (id != kPageProperty) state.written.push_back(tag);
  }
  state.compared = skip_untagged(page, i);
}
