// Repairs and derivations of a page opened for reading: what many writers
// leave out (ImageLength, StripByteCounts) is rebuilt from what is there,
// and the first strip is kept inside the file and clear of later directories.
#include <cstdint>
#include <new>
#include <vector>

#include "document/index.h"
#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "page/field_types.h"
#include "page/open_steps.h"
#include "page/row_size.h"
#include "page/tiff_page.h"
#include "support/orientation.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

// A byte count read as signed; a negative one stands for "to the end".
uint32_t positive_count(uint32_t value) { return static_cast<int32_t>(value) < 0 ? tiff::kMaxFileOffset : value; }

uint32_t bytes_after(uint32_t offset, uint32_t fileEnd) { return offset < fileEnd ? fileEnd - offset : 0; }

int32_t add_default(TiffPage *page, uint32_t id, ZemtTag *TiffPage::*slot) {
  if (page->*slot != nullptr) return 0;
  ZemtTag *tag = nullptr;
  int32_t rc = tag_add(page->tags, id, tiff::kTypeShort, 0, &tag);
  if (rc == 0) rc = ZemtTagSetLong(tag, 1);
  if (rc == 0) page->*slot = tag;
  return rc;
}

// Bytes per row of uncompressed and of the two padded-row compressions; 0
// when unknown, or when the row's bits overflow.
uint32_t row_size(TiffPage *page) {
  uint64_t bits = 0;
  const uint64_t bitsPerSample = tag_value(page->bitsPerSample, 0);
  const uint64_t samplesPerPixel = tag_value(page->samplesPerPixel, 0);
  const uint64_t width = tag_value(page->imageWidth, 0);
  if (__builtin_mul_overflow(bitsPerSample, samplesPerPixel, &bits) || __builtin_mul_overflow(bits, width, &bits))
    return 0;
  return fixed_row_size(tag_value(page->compression, 0), bits, 1);
}

int32_t derive_image_length(TiffPage *page, uint32_t rowSize) {
  if (page->imageLength != nullptr || rowSize == 0 || page->stripByteCounts == nullptr) return 0;
  const uint32_t length = positive_count(tag_value(page->stripByteCounts, 0)) / rowSize;
  ZemtTag *tag = nullptr;
  const uint32_t type = length > 0xFFFF ? tiff::kTypeLong : tiff::kTypeShort;
  int32_t rc = tag_add(page->tags, tiff::kTagImageLength, type, 0, &tag);
  if (rc == 0) rc = ZemtTagSetLong(tag, length);
  if (rc == 0) page->imageLength = tag;
  return rc;
}

void bound_rows_per_strip(TiffPage *page) {
  const uint32_t length = tag_value(page->imageLength, 0);
  if (length == 0 || page->rowsPerStrip == nullptr) return;
  const auto rows = static_cast<int32_t>(tag_value(page->rowsPerStrip, 0));
  if (rows < 0 || static_cast<uint32_t>(rows) > length) ZemtTagSetLong(page->rowsPerStrip, length);
}

// Every strip but the last runs up to the next one's offset. Only offsets
// that could lie in the file are spread out this way: a count larger than
// the file holds came with no real offsets.
bool spread_over_offsets(TiffPage *page, uint32_t fileEnd, int32_t *rc) {
  const uint32_t n = tag_count(page->stripOffsets);
  if (n < 2 || field_byte_size(tag_type(page->stripOffsets), n) > fileEnd) return false;
  try {
    std::vector<uint32_t> values(n);
    *rc = ZemtTagGetValues(page->stripOffsets, 0, ZEMT_TYPE_LONG, n, values.data());
    if (*rc != 0) return true;
    for (uint32_t i = 0; i + 1 < n; ++i) values[i] = values[i + 1] - values[i];
    values[n - 1] = bytes_after(values[n - 1], fileEnd);
    *rc = ZemtTagSetValues(page->stripByteCounts, 0, ZEMT_TYPE_LONG, n, values.data());
  } catch (const std::bad_alloc &) {
    *rc = kErrNoMemory;
  }
  return true;
}

int32_t estimate_strip_byte_counts(TiffPage *page, uint32_t rowSize, uint32_t first) {
  const uint32_t fileEnd = page->doc->fileEnd;
  bool created = false;
  if (page->stripByteCounts == nullptr) {
    int32_t rc = tag_add(page->tags, tiff::kTagStripByteCounts, tiff::kTypeLong, 0, &page->stripByteCounts);
    if (rc != 0) return rc;
    created = true;
  }
  if (static_cast<int32_t>(tag_value(page->stripByteCounts, 0)) > 0) return 0;
  // Offset 0 is the header's, never a strip's: a first strip there is one a
  // sparse writer left empty, and its count is no count gone missing.
  if (first == 0) return 0;

  int32_t rc = 0;
  if (created && rowSize == 0 && spread_over_offsets(page, fileEnd, &rc)) return rc;
  uint64_t estimate = bytes_after(first, fileEnd);
  if (rowSize != 0) {
    const uint32_t rows = tag_value(page->rowsPerStrip, 0);
    const uint32_t length = tag_value(page->imageLength, 0);
    if (rows >= 1 && rows <= 65534) estimate = uint64_t{rows} * rowSize;
    if (length >= 1 && length <= 65534) estimate = uint64_t{length} * rowSize;
  }
  // The clamp that follows brings an estimate past the end of the file back.
  if (estimate > tiff::kMaxFileOffset) estimate = tiff::kMaxFileOffset;
  return ZemtTagSetLong(page->stripByteCounts, static_cast<uint32_t>(estimate));
}

// Only the first strip: a single-strip page whose count was estimated or
// written carelessly must not swallow the end of the file or a directory
// that follows it.
void clamp_first_strip(TiffPage *page, uint32_t first) {
  TiffDoc *doc = page->doc;
  const uint32_t stored = tag_value(page->stripByteCounts, 0);
  uint32_t count = positive_count(stored);
  if (!doc_reaches(doc, uint64_t{first} + count)) count = bytes_after(first, doc->fileEnd);
  const uint32_t ifd = index_ifd_above(doc, first);
  if (ifd != 0 && ifd < uint64_t{first} + count) count = ifd - first;
  if (count == positive_count(stored)) return;
  // A single count set whole keeps its 32 bits in a SHORT tag too, as the
  // estimate that may have put it there did.
  if (tag_count(page->stripByteCounts) == 1)
    ZemtTagSetLong(page->stripByteCounts, count);
  else
    tag_set_value(page->stripByteCounts, 0, count);
}

}  // namespace

int32_t repair_page_tags(TiffPage *page) {
  if (page->stripOffsets == nullptr && page->tileOffsets == nullptr) return kErrNoStrips;
  int32_t rc = add_default(page, tiff::kTagBitsPerSample, &TiffPage::bitsPerSample);
  if (rc == 0) rc = add_default(page, tiff::kTagSamplesPerPixel, &TiffPage::samplesPerPixel);
  if (rc == 0) rc = add_default(page, tiff::kTagCompression, &TiffPage::compression);
  if (rc != 0) return rc;

  const uint32_t rowSize = row_size(page);
  rc = derive_image_length(page, rowSize);
  if (rc != 0) return rc;
  bound_rows_per_strip(page);
  if (page->tileByteCounts != nullptr) return 0;

  // A tiled page without TileByteCounts falls through here; with no
  // StripOffsets its first offset reads as 0.
  const uint32_t first = tag_value(page->stripOffsets, 0);
  rc = estimate_strip_byte_counts(page, rowSize, first);
  if (rc != 0) return rc;
  clamp_first_strip(page, first);
  return 0;
}

void finish_read_page(TiffPage *page) {
  ZemtTag *orientation = ZemtTagListFind(page->tags, tiff::kTagOrientation);
  if (tag_count(orientation) > 0 && (tag_flags(orientation) & ZEMT_FLAG_IN_FILE) == 0) {
    tag_set_value(orientation, 0, orientation_from_file(tag_value(orientation, 0)));
  }
  for (int32_t i = ZemtTagListCount(page->tags); i-- > 0;) {
    ZemtTag *tag = ZemtTagListGetAt(page->tags, i);
    ZemtTagSetFlags(tag, tag_flags(tag) & ~uint32_t{ZEMT_FLAG_CHANGED});
  }
}
