// A read page whose directory describes data past the end of the file is
// named damaged in its tag list (kPagePropDamaged). It still reads as the
// file holds it; the name is what lets a host tell such a page from a sound
// one before it copies the bytes that are there as if they were the page.
#include <algorithm>
#include <cstdint>

#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "page/open_steps.h"
#include "page/tiff_page.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

// Pieces asked of the engine at a time: a page may have millions.
constexpr uint32_t kPiecesPerCall = 1024;

bool runs_past_end(TiffDoc *doc, uint32_t offset, uint32_t bytes) {
  return bytes != 0 && !doc_reaches(doc, uint64_t{offset} + bytes);
}

// The strips or tiles as the directory states them, before any repair: a
// count the repairs estimated or cut back is no damage of the file's. A
// piece without a count is left to the repairs.
bool pieces_run_past_end(TiffPage *page) {
  const bool tiled = page->tileByteCounts != nullptr;
  ZemtTag *offsets = tiled ? page->tileOffsets : page->stripOffsets;
  ZemtTag *counts = tiled ? page->tileByteCounts : page->stripByteCounts;
  const uint32_t n = std::min(tag_count(offsets), tag_count(counts));
  uint32_t at[kPiecesPerCall], bytes[kPiecesPerCall];
  for (uint32_t first = 0; first < n; first += kPiecesPerCall) {
    const uint32_t take = std::min(kPiecesPerCall, n - first);
    if (ZemtTagGetValues(offsets, first, ZEMT_TYPE_LONG, take, at) != 0 ||
        ZemtTagGetValues(counts, first, ZEMT_TYPE_LONG, take, bytes) != 0)
      return false;
    for (uint32_t k = 0; k < take; ++k) {
      if (runs_past_end(page->doc, at[k], bytes[k])) return true;
    }
  }
  return false;
}

// Page read delivers an old-style JPEG page's interchange stream before its
// strips; a stream cut by the end of the file is cut data too.
bool stream_runs_past_end(TiffPage *page) {
  if (!tiff::is_old_style_jpeg_for_reading(tag_value(page->compression, 0))) return false;
  ZemtTag *stream = ZemtTagListFind(page->tags, tiff::kTagJpegInterchangeFormat);
  ZemtTag *length = ZemtTagListFind(page->tags, tiff::kTagJpegInterchangeFormatLength);
  if (tag_count(stream) == 0 || tag_count(length) == 0) return false;
  return runs_past_end(page->doc, tag_value(stream, 0), tag_value(length, 0));
}

}  // namespace

int32_t name_page_damage(TiffPage *page) {
  if (pieces_run_past_end(page) || stream_runs_past_end(page)) page->damage |= kDamageDataCut;
  if (page->damage == 0) return 0;
  ZemtTag *property = nullptr;
  int32_t rc = tag_add(page->tags, kPagePropDamaged, tiff::kTypeLong, 0, &property);
  if (rc == 0) rc = ZemtTagSetLong(property, page->damage);
  return rc;
}
