// Preparing a new page for writing: a tag list of defaults that a host can
// leave alone for a plain bilevel page, and the data position at the end of
// the file.
#include <cstdint>

#include "document/index.h"
#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "page/open_steps.h"
#include "page/tiff_page.h"
#include "support/tags.h"

namespace {

constexpr uint32_t kTypeByte = 1, kTypeAscii = 2, kTypeShort = 3, kTypeLong = 4, kTypeRational = 5;
constexpr char kSoftwareBanner[] = "Korvane Inc., ZEMTIFF Version 58.5.0.1038";

enum class Initial { NoValues, Value, Rational, Banner, Count, Pair };

struct DefaultTag {
  uint32_t id;
  uint32_t type;
  Initial initial;
  uint32_t value;  // the value, a numerator over 1, a count, or both values of a pair
  ZemtTag *TiffPage::*cached;
};

// In this order: the directory follows the tag list's order.
constexpr DefaultTag kDefaults[] = {
    {279, kTypeLong, Initial::NoValues, 0, &TiffPage::stripByteCounts},
    {273, kTypeLong, Initial::NoValues, 0, &TiffPage::stripOffsets},
    {278, kTypeLong, Initial::Value, 0, &TiffPage::rowsPerStrip},
    {254, kTypeLong, Initial::Value, 0, nullptr},
    {274, kTypeShort, Initial::Value, 1, nullptr},
    {256, kTypeLong, Initial::Value, 2544, &TiffPage::imageWidth},
    {257, kTypeLong, Initial::Value, 0, &TiffPage::imageLength},
    {282, kTypeRational, Initial::Rational, 300, nullptr},
    {283, kTypeRational, Initial::Rational, 300, nullptr},
    {296, kTypeShort, Initial::Value, 2, nullptr},
    {277, kTypeShort, Initial::Value, 1, &TiffPage::samplesPerPixel},
    {258, kTypeShort, Initial::Value, 1, &TiffPage::bitsPerSample},
    {259, kTypeShort, Initial::Value, 1, &TiffPage::compression},
    {262, kTypeShort, Initial::Value, 0, &TiffPage::photometric},
    {kPagePropReserved700, kTypeShort, Initial::Value, 1, nullptr},
    {284, kTypeShort, Initial::Value, 1, &TiffPage::planarConfig},
    {266, kTypeShort, Initial::Value, 1, &TiffPage::fillOrder},
    {305, kTypeAscii, Initial::Banner, 0, nullptr},
    {292, kTypeShort, Initial::Value, 0, &TiffPage::t4Options},
    {293, kTypeShort, Initial::Value, 0, &TiffPage::t6Options},
    {347, kTypeByte, Initial::NoValues, 0, nullptr},
    {530, kTypeShort, Initial::Pair, 2, nullptr},
    {532, kTypeRational, Initial::Count, 6, nullptr},
};

int32_t set_initial(ZemtTag *tag, const DefaultTag &d) {
  switch (d.initial) {
    case Initial::NoValues: return ZemtTagSetCount(tag, 0);
    case Initial::Value: return ZemtTagSetLong(tag, d.value);
    case Initial::Rational: {
      const uint32_t fraction[2] = {d.value, 1};
      return ZemtTagSetValues(tag, 0, kTypeRational, 1, fraction);
    }
    case Initial::Banner: return ZemtTagSetValues(tag, 0, kTypeAscii, 0, kSoftwareBanner);
    case Initial::Count: return ZemtTagSetCount(tag, d.value);
    case Initial::Pair: {
      const uint16_t pair[2] = {static_cast<uint16_t>(d.value), static_cast<uint16_t>(d.value)};
      return ZemtTagSetValues(tag, 0, kTypeShort, 2, pair);
    }
  }
  return 0;
}

int32_t add_default_tags(TiffPage *page) {
  // The host fills ColorMap for a palette page; the close drops it otherwise.
  ZemtTag *colorMap = nullptr;
  if (tag_add(page->tags, 320, kTypeShort, ZEMT_FLAG_WRITE, &colorMap) == 0) ZemtTagSetCount(colorMap, 0);

  for (const DefaultTag &d : kDefaults) {
    ZemtTag *tag = nullptr;
    int32_t rc = tag_add(page->tags, d.id, d.type, ZEMT_FLAG_WRITE, &tag);
    if (rc == 0) rc = set_initial(tag, d);
    if (rc != 0) return rc;
    if (d.cached != nullptr) page->*d.cached = tag;
  }
  return 0;
}

}  // namespace

int32_t prepare_new_page(TiffPage *page) {
  TiffDoc *doc = page->doc;
  uint32_t walkTo = static_cast<uint32_t>(page->pageNumber);
  if ((page->mode & 7) == kPageModeReplace) walkTo += 1;
  int32_t rc = WalkIfdChain(doc, walkTo);
  if (rc < 0 && rc != kErrNoSuchPage) return rc;

  // A number past the end appends.
  const auto known = static_cast<int32_t>(tag_count(doc->ifdOffsets));
  if (page->pageNumber > known) page->pageNumber = known < 1 ? 1 : known;

  rc = add_default_tags(page);
  const int32_t end = doc_seek_end(doc, 0);
  page->dataPos = static_cast<uint32_t>(end);
  if (rc != 0) return rc;
  if ((static_cast<uint32_t>(end) & 0x80000000u) != 0) return kErr2GBLimit;
  return 0;
}
