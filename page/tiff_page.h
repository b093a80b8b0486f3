// The record behind a page handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/tiff_doc.h"
#include "page/jpeg_scanner.h"

struct Carried;

// Bytes a new page keeps free in front of its data when directories go
// before the data, so that its directory can be written there at close.
inline constexpr uint32_t kDirectoryReserve = 512;

struct TiffPage {
  PageLink link;  // ring of the document's open pages; must stay first

  int32_t segmentBytes =
      0;  // read: bytes left in the current segment, -1 when exhausted; write: bytes in the current strip
  uint32_t pageBytes = 0;  // write: all strip bytes written to the page
  int32_t stripIndex = -1;
  // read: the next read returns 0 once more; write: a 0 ended a tile, and a
  // 0 right after it is the second of page read's tile boundary
  int32_t tileBreak = 0;
  uint32_t mode = 0;
  int32_t pageNumber = 0;
  TiffDoc *doc = nullptr;
  uint32_t dataPos = 0;
  int16_t entryCount = 0;      // entries of the IFD read at open
  uint8_t *entries = nullptr;  // the IFD as read: entryCount entries, then the link (see page/open.cpp)
  // one byte per kept entry, in the same block: not 0 for an entry that
  // made no tag (a repeated tag, a claimed page property)
  uint8_t *entryMadeNoTag = nullptr;
  uint8_t *writeBlock = nullptr;  // the directory block of the close
  ZemtTagList *tags = nullptr;
  uint32_t ifdOffset = 0;  // read: where the page's IFD was at open; the index may move it since

  // Cached tags, null when the page has none. Each holds the tag its name
  // spells in support/tiff_vocabulary.h; prefixTag holds tiff::kTagDataPrefix.
  ZemtTag *stripByteCounts = nullptr;
  ZemtTag *stripOffsets = nullptr;
  ZemtTag *bitsPerSample = nullptr;
  ZemtTag *samplesPerPixel = nullptr;
  ZemtTag *compression = nullptr;
  ZemtTag *imageWidth = nullptr;
  ZemtTag *imageLength = nullptr;
  ZemtTag *rowsPerStrip = nullptr;
  ZemtTag *photometric = nullptr;
  ZemtTag *tileByteCounts = nullptr;
  ZemtTag *tileOffsets = nullptr;
  ZemtTag *planarConfig = nullptr;
  ZemtTag *fillOrder = nullptr;
  ZemtTag *t4Options = nullptr;
  ZemtTag *t6Options = nullptr;
  ZemtTag *prefixTag = nullptr;

  // read cursor
  uint8_t prefixState = 0;  // 0 none yet, 1 delivering, 2 done
  uint32_t restartMarkers = 0;
  uint32_t markerPending = 0;  // 1 both bytes, 2 second byte
  uint16_t lastMarker = 0;
  uint32_t prefixOffset = 0;
  // read: the pieces go out exactly as stored, with no prefix and no restart
  // markers made up: the page is the source of a copy, which takes its
  // tags, old-style JPEG stream and tables included, as they are
  bool storedPieces = false;

  // The JPEG stream scanner of the write path; survives from call to call.
  JpegScan jpeg;

  // write: end of the kDirectoryReserve bytes in front of the page's data,
  // 0 when none were written
  uint32_t reserveEnd = 0;

  // write: the code of a page write that failed; the page's data are not
  // what the host meant, and its close links nothing
  int32_t writeFailed = 0;
  // write: the page holds the document's writer lock from open to close
  bool holdsEdit = false;
  // write: the file's length at open and the handle's commits then, so that
  // a close that fails takes the page's data away again
  uint32_t endAtOpen = 0;
  uint64_t commitsAtOpen = 0;

  // read: kDamage... bits of what the directory describes past the end of
  // the file; open names them in the page property kPagePropDamaged
  uint32_t damage = 0;
  // The blocks the copied tags point at (page/carried.h), null when none.
  Carried *carried = nullptr;
};

// The document layer closes the pages of its ring through their links.
static_assert(offsetof(TiffPage, link) == 0, "a page's ring link is its handle");

// The mode the page was opened in, without its flags: read, insert or replace.
inline uint32_t page_open_mode(const TiffPage *page) { return page->mode & 7u; }

// Every mode that neither reads nor replaces a page adds one.
inline bool page_inserts(const TiffPage *page) {
  const uint32_t mode = page_open_mode(page);
  return mode != kPageModeRead && mode != kPageModeReplace;
}

// Page read and write answer a failure with -1; its code is left as the
// document's last error.
inline int32_t page_call_failed(TiffDoc *doc, int32_t code) {
  set_last_error(doc, code);
  return -1;
}

// Unlinks the page from its ring (when in one) and frees it with everything it owns.
void PageRelease(TiffPage *page);
