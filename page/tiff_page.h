// The record behind a page handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/tiff_doc.h"
#include "page/jpeg_scanner.h"

struct TiffPage {
  PageLink link;  // ring of the document's open pages; must stay first

  int32_t segmentBytes =
      0;  // read: bytes left in the current segment, -1 when exhausted; write: bytes in the current strip
  uint32_t pageBytes = 0;  // write: all strip bytes written to the page
  int32_t stripIndex = -1;
  int32_t tileBreak = 0;  // read: the next read returns 0 once more
  uint32_t mode = 0;
  int32_t pageNumber = 0;
  TiffDoc *doc = nullptr;
  uint32_t dataPos = 0;
  int16_t entryCount = 0;         // entries of the IFD read at open
  uint8_t *entries = nullptr;     // the IFD as read: entryCount * 12 + 4 bytes (see page/open.cpp)
  uint8_t *writeBlock = nullptr;  // the directory block of the close
  ZemtTagList *tags = nullptr;
  uint32_t ifdOffset = 0;  // read: where the page's IFD was at open; the index may move it since

  // Cached tags, null when the page has none.
  ZemtTag *stripByteCounts = nullptr;  // 279
  ZemtTag *stripOffsets = nullptr;     // 273
  ZemtTag *bitsPerSample = nullptr;    // 258
  ZemtTag *samplesPerPixel = nullptr;  // 277
  ZemtTag *compression = nullptr;      // 259
  ZemtTag *imageWidth = nullptr;       // 256
  ZemtTag *imageLength = nullptr;      // 257
  ZemtTag *rowsPerStrip = nullptr;     // 278
  ZemtTag *photometric = nullptr;      // 262
  ZemtTag *tileByteCounts = nullptr;   // 325
  ZemtTag *tileOffsets = nullptr;      // 324
  ZemtTag *planarConfig = nullptr;     // 284
  ZemtTag *fillOrder = nullptr;        // 266
  ZemtTag *t4Options = nullptr;        // 292
  ZemtTag *t6Options = nullptr;        // 293
  ZemtTag *prefixTag = nullptr;        // 34750

  // read cursor
  uint8_t prefixState = 0;  // 0 none yet, 1 delivering, 2 done
  uint32_t restartMarkers = 0;
  uint32_t markerPending = 0;  // 1 both bytes, 2 second byte
  uint16_t lastMarker = 0;
  uint32_t prefixOffset = 0;

  // The JPEG stream scanner of the write path; survives from call to call.
  JpegScan jpeg;

  // write: end of the 512 bytes reserved in front of the page's data for its
  // directory, 0 when none was written
  uint32_t reserveEnd = 0;
};

// The document layer closes the pages of its ring through their links.
static_assert(offsetof(TiffPage, link) == 0, "a page's ring link is its handle");

// Unlinks the page from its ring (when in one) and frees it with everything it owns.
void PageRelease(TiffPage *page);
