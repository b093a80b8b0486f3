// The write step of the write path, and the tags it adds for an old-style
// JPEG stream.
#pragma once

#include <cstdint>

#include "zemtiffn.h"

struct TiffDoc;
struct TiffPage;

// Writes `count` bytes at filePos (the caller has sought there). Counts of
// 2^31 or more go in pieces of 32768 bytes until the rest is below 2^31.
// A non-negative value on success; the write function's negative code
// (filePos -1, fileEnd kept), or kErr2GBLimit when the position passed
// 2^31 - 1 (the bytes are written; filePos -1).
int32_t WriteAll(TiffDoc *doc, const void *buffer, uint32_t count);

// ZemTiffPageWrite of `count` (> 0) bytes that the caller puts in the file
// itself: the page records them, the padding before its first data is
// written, and *at receives the file offset where the bytes belong, for the
// caller to fill before the page's close (the rewrite copies them there
// from the source file). The document's position is lost afterwards. The
// count written, or -1 with the code as the document's last error, as
// ZemTiffPageWrite answers. Not for a page written as old-style JPEG, whose
// bytes the stream scanner must see.
int32_t PageWritePlaced(TiffPage *page, uint32_t count, uint32_t *at);

// Sets `array` (StripOffsets, StripByteCounts or a tile array) to `pieces`
// values of 0: as many pieces, every one empty (offset 0, count 0) until
// page write records it. 0 or the engine's code.
int32_t EmptyPieces(ZemtTag *array, uint32_t pieces);

// The tag `id` of `list`, added as a LONG to be written when the list has
// none; null when it cannot be added.
ZemtTag *find_or_add_long(ZemtTagList *list, uint32_t id);

// A new page opened with kPageModeCopy: its tags are a finished page's,
// copied whole, so the close settles no value and drops no tag of theirs.
bool page_copies_tags(const TiffPage *page);

// True once the first write of a page whose tags describe tiles (TileWidth,
// TileLength, TileOffsets or TileByteCounts) made it record TileOffsets and
// TileByteCounts in place of the strip arrays.
bool page_writes_tiles(const TiffPage *page);

// Records StripOffsets[0] as the JPEG stream's offset and gives the page its
// JPEGInterchangeFormat (that offset) and JPEGInterchangeFormatLength (0)
// tags; tags already present are updated, never doubled. Page write calls it
// when the scanner meets the stream's first start of scan.
void AddInterchangeTags(TiffPage *page);
