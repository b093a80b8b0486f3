// Preparing a new page for writing: a tag list of defaults that a host can
// leave alone for a plain bilevel page, and the data position at the end of
// the file.
#include <cstdint>

#include "document/commit.h"
#include "document/index.h"
#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "page/open_steps.h"
#include "page/tiff_page.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

constexpr char kSoftwareBanner[] = "Korvane Inc., ZEMTIFF Version 58.5.0.1038";

// Each kind decides how set_initial reads the row's value: NoValues and Banner ignore it, Count
// takes it as a number of values and sets none of them.
enum class Initial { NoValues, Value, Rational, Banner, Count, Pair };

// One row of the defaults table. The member pointer names the page field that keeps the created
// tag; it is nullptr for a tag the page record holds no pointer to.
struct DefaultTag {
  uint32_t id;
  uint32_t type;
  Initial initial;
  uint32_t value;  // the value, a numerator over 1, a count, or both values of a pair
  ZemtTag *TiffPage::*cached;
};

// In this order: the directory follows the tag list's order.
constexpr DefaultTag kDefaults[] = {
    {tiff::kTagStripByteCounts, tiff::kTypeLong, Initial::NoValues, 0, &TiffPage::stripByteCounts},
    {tiff::kTagStripOffsets, tiff::kTypeLong, Initial::NoValues, 0, &TiffPage::stripOffsets},
    {tiff::kTagRowsPerStrip, tiff::kTypeLong, Initial::Value, 0, &TiffPage::rowsPerStrip},
    {tiff::kTagNewSubfileType, tiff::kTypeLong, Initial::Value, 0, nullptr},
    {tiff::kTagOrientation, tiff::kTypeShort, Initial::Value, tiff::kOrientationTopLeft, nullptr},
    {tiff::kTagImageWidth, tiff::kTypeLong, Initial::Value, 2544, &TiffPage::imageWidth},
    {tiff::kTagImageLength, tiff::kTypeLong, Initial::Value, 0, &TiffPage::imageLength},
    {tiff::kTagXResolution, tiff::kTypeRational, Initial::Rational, 300, nullptr},
    {tiff::kTagYResolution, tiff::kTypeRational, Initial::Rational, 300, nullptr},
    {tiff::kTagResolutionUnit, tiff::kTypeShort, Initial::Value, tiff::kResolutionUnitInch, nullptr},
    {tiff::kTagSamplesPerPixel, tiff::kTypeShort, Initial::Value, 1, &TiffPage::samplesPerPixel},
    {tiff::kTagBitsPerSample, tiff::kTypeShort, Initial::Value, 1, &TiffPage::bitsPerSample},
    {tiff::kTagCompression, tiff::kTypeShort, Initial::Value, tiff::kCompressionNone, &TiffPage::compression},
    {tiff::kTagPhotometric, tiff::kTypeShort, Initial::Value, tiff::kPhotometricWhiteIsZero, &TiffPage::photometric},
    {kPagePropReserved700, tiff::kTypeShort, Initial::Value, 1, nullptr},
    {tiff::kTagPlanarConfig, tiff::kTypeShort, Initial::Value, tiff::kPlanarContiguous, &TiffPage::planarConfig},
    {tiff::kTagFillOrder, tiff::kTypeShort, Initial::Value, tiff::kFillOrderMsbFirst, &TiffPage::fillOrder},
    {tiff::kTagSoftware, tiff::kTypeAscii, Initial::Banner, 0, nullptr},
    {tiff::kTagT4Options, tiff::kTypeShort, Initial::Value, 0, &TiffPage::t4Options},
    {tiff::kTagT6Options, tiff::kTypeShort, Initial::Value, 0, &TiffPage::t6Options},
    {tiff::kTagJpegTables, tiff::kTypeByte, Initial::NoValues, 0, nullptr},
    {tiff::kTagYCbCrSubSampling, tiff::kTypeShort, Initial::Pair, 2, nullptr},
    {tiff::kTagReferenceBlackWhite, tiff::kTypeRational, Initial::Count, 6, nullptr},
};

// Returns the tag call's own code, so add_default_tags can stop at the first tag that cannot be
// set.
int32_t set_initial(ZemtTag *tag, const DefaultTag &tagDefault) {
  switch (tagDefault.initial) {
    case Initial::NoValues: return ZemtTagSetCount(tag, 0);
    case Initial::Value: return ZemtTagSetLong(tag, tagDefault.value);
    case Initial::Rational: {
      // One rational is a numerator and a denominator, so a resolution of 300 goes in as 300 and 1
      // with a count of 1.
      const uint32_t fraction[2] = {tagDefault.value, 1};
      return ZemtTagSetValues(tag, 0, ZEMT_TYPE_RATIONAL, 1, fraction);
    }
    case Initial::Banner: return ZemtTagSetValues(tag, 0, ZEMT_TYPE_ASCII, 0, kSoftwareBanner);
    case Initial::Count: return ZemtTagSetCount(tag, tagDefault.value);
    case Initial::Pair: {
      // The one value serves twice: the subsampling row's 2 becomes 2, 2. The cast keeps 16 bits,
      // so a larger value in such a row would be cut.
      const uint16_t pair[2] = {static_cast<uint16_t>(tagDefault.value), static_cast<uint16_t>(tagDefault.value)};
      return ZemtTagSetValues(tag, 0, ZEMT_TYPE_SHORT, 2, pair);
    }
  }
  // Every case above returns; only a value outside the enumeration gets here.
  return 0;
}

int32_t add_default_tags(TiffPage *page) {
  // The host fills ColorMap for a palette page; the close drops it otherwise.
  ZemtTag *colorMap = nullptr;
  // Unlike the rows of the table, a ColorMap that cannot be added does not fail the open.
  if (tag_add(page->tags, tiff::kTagColorMap, tiff::kTypeShort, ZEMT_FLAG_WRITE, &colorMap) == 0)
    ZemtTagSetCount(colorMap, 0);

  // A failure leaves the tags added so far on the list; the page open then releases the page.
  for (const DefaultTag &tagDefault : kDefaults) {
    ZemtTag *tag = nullptr;
    int32_t rc = tag_add(page->tags, tagDefault.id, tagDefault.type, ZEMT_FLAG_WRITE, &tag);
    if (rc == 0) rc = set_initial(tag, tagDefault);
    if (rc != 0) return rc;
    // Stored only once the tag has its initial value.
    if (tagDefault.cached != nullptr) page->*tagDefault.cached = tag;
  }
  return 0;
}

}  // namespace

int32_t prepare_new_page(TiffPage *page) {
  TiffDoc *doc = page->doc;
  // A replace walks one further than the page's number: to 4 for page 3.
  uint32_t walkTo = static_cast<uint32_t>(page->pageNumber);
  if (page_open_mode(page) == kPageModeReplace) walkTo += 1;
  int32_t rc = WalkIfdChain(doc, walkTo);
  // A chain shorter than asked for is no failure here, since the clamp below turns the number into
  // an append.
  if (rc < 0 && rc != kErrNoSuchPage) return rc;

  // A number past the end appends.
  const auto known = static_cast<int32_t>(tag_count(doc->ifdOffsets));
  // A page's index entry sits at its own number, so the entry count is the next free number: with
  // entries 0 to 3, a request for page 9 becomes page 4. An empty index gives 1, the lowest number
  // link_directory accepts.
  if (page->pageNumber > known) page->pageNumber = known < 1 ? 1 : known;

  // A page that is to be a copy takes its tags from its source alone.
  rc = (page->mode & kPageModeCopy) == 0 ? add_default_tags(page) : 0;
  // A failure from here or from the default tags is held in rc until the end position is recorded.
  if (rc == 0) rc = index_seal_cut_link(doc);
  page->endAtOpen = doc->fileEnd;
  page->commitsAtOpen = edit_commits(doc);
  const int32_t end = doc_seek_end(doc, 0);
  page->dataPos = static_cast<uint32_t>(end);
  if (rc != 0) return rc;
  // The comparison is unsigned, so a negative end such as -1 counts as 4294967295, not as a small
  // offset.
  if (static_cast<uint32_t>(end) > tiff::kMaxFileOffset) return kErr2GBLimit;
  return 0;
}
