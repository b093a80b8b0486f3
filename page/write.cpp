// Writing a new page's coded strips or tiles: placing them in the file,
// keeping the strip or tile tables, and letting the JPEG scanner see the
// bytes on their way.
#include "page/write.h"

#include <new>
#include <vector>

#include "frame/position.h"
#include "page/jpeg_scanner.h"
#include "page/tiff_page.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"
#include "zemiftif.h"

namespace {

constexpr uint32_t kPieceSize = 32768;
constexpr uint32_t kHugeWrite = 0x80000000u;

const uint8_t kZeros[kDirectoryReserve] = {};

// The page's first data start on an even offset, behind the room reserved
// for the directory when directories go before the data.
int32_t prepare_page_start(TiffPage *page) {
  TiffDoc *doc = page->doc;
  if ((page->dataPos & 1u) != 0) {
    int32_t rc = WriteAll(doc, kZeros, 1);
    if (rc < 0) return rc;
    page->dataPos += 1;
  }
  if (doc->ifdBeforeData != 0) {
    int32_t rc = WriteAll(doc, kZeros, kDirectoryReserve);
    if (rc < 0) return rc;
    page->dataPos += kDirectoryReserve;
    page->reserveEnd = page->dataPos;
  }
  return 0;
}

// StripOffsets[stripIndex] = offset. Every index before it has an offset
// already (an empty strip's is set when it ends); should one be missing all
// the same, it reads as an empty strip's.
void set_strip_offset(TiffPage *page, uint32_t offset) {
  const auto index = static_cast<uint32_t>(page->stripIndex);
  for (uint32_t k = tag_count(page->stripOffsets); k < index; ++k) tag_set_value(page->stripOffsets, k, 0);
  tag_set_value(page->stripOffsets, index, offset);
}

// The next call seeks again rather than trust a position a failure left.
int32_t fail_losing_position(TiffDoc *doc, int32_t code) {
  doc->filePos = -1;
  return page_call_failed(doc, code);
}

// A strip ended without bytes is recorded as sparse writers leave one: at
// offset 0 (the header's, never data) with a count of 0.
void end_strip(TiffPage *page) {
  if (page->segmentBytes == 0) set_strip_offset(page, 0);
  tag_set_value(page->stripByteCounts, static_cast<uint32_t>(page->stripIndex),
                static_cast<uint32_t>(page->segmentBytes));
  page->stripIndex++;
  page->segmentBytes = 0;
  page->tileBreak = page_writes_tiles(page) ? 1 : 0;
}

// Whether the page is written as old-style JPEG, judged by the compression
// the directory will carry.
bool writes_old_style_jpeg(TiffPage *page) {
  uint32_t compression = 0;
  ZemtTagGetLong(page->compression, &compression);
  return tiff::is_old_style_jpeg_for_writing(tiff::compression16(compression));
}

bool describes_tiles(ZemtTagList *tags) {
  for (uint32_t id : {tiff::kTagTileWidth, tiff::kTagTileLength, tiff::kTagTileOffsets, tiff::kTagTileByteCounts}) {
    if (ZemtTagListFind(tags, id) != nullptr) return true;
  }
  return false;
}

// The pieces' offsets and sizes are written as they come, and no offset of
// a file past 64 KiB fits a SHORT: a tile array of another type (copied from
// a document that had one) is set aside for a LONG one. Either way the
// array keeps its length with every tile empty, for the tiles to come.
ZemtTag *long_piece_array(ZemtTagList *tags, uint32_t id) {
  ZemtTag *tag = ZemtTagListFind(tags, id);
  const uint32_t pieces = tag_count(tag);
  if (tag == nullptr || tag_type(tag) != ZEMT_TYPE_LONG) {
    tag_clear_write(tag);
    tag = nullptr;
    if (tag_add(tags, id, ZEMT_TYPE_LONG, ZEMT_FLAG_WRITE, &tag) != 0) return nullptr;
  }
  return EmptyPieces(tag, pieces) == 0 ? tag : nullptr;
}

// A tiled page keeps its pieces in the tile arrays; the strip arrays and
// RowsPerStrip of a new page's defaults do not describe tiles and stay out
// of its directory. The page's strip array handles then name the tile
// arrays, so every step of the write and the close that records a piece
// records a tile.
int32_t take_tile_arrays(TiffPage *page) {
  // A copy's tile arrays were made ready with its tags, and it keeps every
  // tag its source had.
  if (page_copies_tags(page) && page->tileOffsets != nullptr && page->tileByteCounts != nullptr) {
    page->stripOffsets = page->tileOffsets;
    page->stripByteCounts = page->tileByteCounts;
    return 0;
  }
  ZemtTag *offsets = long_piece_array(page->tags, tiff::kTagTileOffsets);
  ZemtTag *counts = offsets == nullptr ? nullptr : long_piece_array(page->tags, tiff::kTagTileByteCounts);
  if (counts == nullptr) return kErrNoMemory;
  tag_clear_write(page->stripOffsets);
  tag_clear_write(page->stripByteCounts);
  tag_clear_write(page->rowsPerStrip);
  page->tileOffsets = page->stripOffsets = offsets;
  page->tileByteCounts = page->stripByteCounts = counts;
  return 0;
}

int32_t start_page(TiffPage *page) {
  if (describes_tiles(page->tags)) {
    if (int32_t rc = take_tile_arrays(page); rc != 0) return rc;
  }
  page->stripIndex = 0;
  page->segmentBytes = 0;
  return 0;
}

// Page read ends a tile with two results of 0; a writer handed them in turn
// ends the tile with the first and takes the second for the boundary's
// own. A further 0 ends an empty tile.
bool ends_piece(TiffPage *page) {
  if (page->tileBreak == 0 || page->segmentBytes != 0) return true;
  page->tileBreak = 0;
  return false;
}

// A copy's stream and tables are carried with its tags, where they lie.
void scan_jpeg(TiffPage *page, const void *buffer, uint32_t count) {
  if (page->jpeg.state == kJpegScanFinished || page_copies_tags(page) || !writes_old_style_jpeg(page)) return;
  if (jpeg_scan(page->jpeg, static_cast<const uint8_t *>(buffer), count, page->dataPos)) AddInterchangeTags(page);
}

}  // namespace

int32_t WriteAll(TiffDoc *doc, const void *buffer, uint32_t count) {
  const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
  while (count >= kHugeWrite) {
    int32_t rc = doc_write(doc, bytes, kPieceSize);
    if (rc < 0) return rc;
    bytes += kPieceSize;
    count -= kPieceSize;
  }
  return doc_write(doc, bytes, count);
}

int32_t EmptyPieces(ZemtTag *array, uint32_t pieces) {
  try {
    const std::vector<uint32_t> zeros(pieces, 0);
    return pieces == 0 ? ZemtTagSetCount(array, 0) : ZemtTagSetValues(array, 0, ZEMT_TYPE_LONG, pieces, zeros.data());
  } catch (const std::bad_alloc &) {
    return kErrNoMemory;
  }
}

ZemtTag *find_or_add_long(ZemtTagList *list, uint32_t id) {
  ZemtTag *tag = ZemtTagListFind(list, id);
  if (tag == nullptr) tag_add(list, id, ZEMT_TYPE_LONG, ZEMT_FLAG_WRITE, &tag);
  return tag;
}

bool page_copies_tags(const TiffPage *page) { return (page->mode & kPageModeCopy) != 0; }

bool page_writes_tiles(const TiffPage *page) {
  return page->tileOffsets != nullptr && page->stripOffsets == page->tileOffsets;
}

void AddInterchangeTags(TiffPage *page) {
  page->jpeg.streamOffset = tag_value(page->stripOffsets, 0);
  ZemtTagSetLong(find_or_add_long(page->tags, tiff::kTagJpegInterchangeFormat), page->jpeg.streamOffset);
  ZemtTagSetLong(find_or_add_long(page->tags, tiff::kTagJpegInterchangeFormatLength), 0);
}

namespace {

int32_t write_data(TiffPage *page, const void *buffer, uint32_t count, uint32_t *placedAt = nullptr);

}  // namespace

int32_t PageWritePlaced(TiffPage *page, uint32_t count, uint32_t *at) {
  if (page == nullptr || page->doc == nullptr || count == 0) return -1;
  const int32_t rc = write_data(page, nullptr, count, at);
  if (rc < 0 && page->writeFailed == 0) page->writeFailed = page->doc->lastError;
  return rc;
}

extern "C" {

// A page whose data could not all be written keeps the code: its close then
// links nothing, so no page with data missing enters the document.
ZEM_API int32_t ZemTiffPageWrite(TiffPage *page, const void *buffer, uint32_t count) {
  if (page == nullptr || page->doc == nullptr) return -1;
  const int32_t rc = write_data(page, buffer, count);
  if (rc < 0 && page->writeFailed == 0) page->writeFailed = page->doc->lastError;
  return rc;
}

}  // extern "C"

namespace {

// With `placedAt`, the bytes are the caller's to put in the file: the
// page records them at the place *placedAt receives.
int32_t write_data(TiffPage *page, const void *buffer, uint32_t count, uint32_t *placedAt) {
  TiffDoc *doc = page->doc;
  if (page->stripIndex == -1) {
    if (int32_t rc = start_page(page); rc != 0) return page_call_failed(doc, rc);
  }
  if (count == 0) {
    if (ends_piece(page)) end_strip(page);
    return 0;
  }
  if (buffer == nullptr && placedAt == nullptr) return page_call_failed(doc, kErrWriteFailed);
  if (doc_seek(doc, page->dataPos) != 0) return fail_losing_position(doc, kErrSeekFailed);
  if (page->segmentBytes == 0) {
    if (page->pageBytes == 0) {
      int32_t rc = prepare_page_start(page);
      if (rc < 0) return fail_losing_position(doc, rc);
    }
    set_strip_offset(page, page->dataPos);
  }
  page->tileBreak = 0;
  int32_t rc = 0;
  if (placedAt != nullptr) {
    *placedAt = page->dataPos;
    rc = doc_note_placed(doc, count);
  } else {
    scan_jpeg(page, buffer, count);
    rc = WriteAll(doc, buffer, count);
  }
  if (rc < 0) return page_call_failed(doc, rc);
  page->dataPos += count;
  page->segmentBytes += static_cast<int32_t>(count);
  page->pageBytes += count;
  return static_cast<int32_t>(count);
}

}  // namespace
