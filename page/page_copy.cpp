// A page made a copy of another: the one way the rewrite on close and a host
// copy a page, so that both carry the same things along.
#include <new>

#include "frame/tiff_doc.h"
#include "page/carried.h"
#include "page/open_steps.h"
#include "page/tag_copy.h"
#include "page/tiff_page.h"
#include "page/write.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

// Where the source file had free space: the copy has none of it there.
constexpr uint32_t kFreeSpaceTags[] = {tiff::kTagFreeOffsets, tiff::kTagFreeByteCounts};

// The copy's pieces get new places: its piece arrays keep their length
// with every piece empty, for page write to fill (a piece page write is
// never handed bytes for, an empty one at the end, stays empty at its
// index). Offsets are recorded as they come, and no offset past 64 KiB fits
// a SHORT: an offset array of another type is set aside for a LONG one. A
// piece array without its partner still needs one to record into, which the
// directory goes without, as the source's did.
int32_t prepare_piece_arrays(TiffPage *to, uint32_t offsetsId, uint32_t countsId, ZemtTag **offsets, ZemtTag **counts) {
  ZemtTag *at = ZemtTagListFind(to->tags, offsetsId);
  ZemtTag *size = ZemtTagListFind(to->tags, countsId);
  if (at == nullptr && size == nullptr) return 0;
  const uint32_t pieces = tag_count(at != nullptr ? at : size);
  if (at == nullptr || tag_type(at) != ZEMT_TYPE_LONG) {
    const uint32_t flags = at == nullptr ? 0 : tag_flags(at) & ~uint32_t{ZEMT_FLAG_IN_FILE};
    tag_clear_write(at);
    if (int32_t rc = tag_add(to->tags, offsetsId, ZEMT_TYPE_LONG, flags, &at); rc != 0) return rc;
  }
  if (size == nullptr) {
    if (int32_t rc = tag_add(to->tags, countsId, ZEMT_TYPE_LONG, 0, &size); rc != 0) return rc;
  }
  if (int32_t rc = EmptyPieces(at, pieces); rc != 0) return rc;
  if (int32_t rc = EmptyPieces(size, tag_count(size) != 0 ? tag_count(size) : pieces); rc != 0) return rc;
  *offsets = at;
  *counts = size;
  return 0;
}

int32_t copy_into(TiffPage *from, TiffPage *to) {
  // The stream and tables of an old-style JPEG page are carried as blocks:
  // its pieces come exactly as the source stores them.
  from->storedPieces = true;
  // A copy made before is replaced whole, the blocks it carried with it.
  carried_free(to->carried);
  to->carried = nullptr;
  if (int32_t rc = CopyPageTags(from, to->tags, from->tags, to); rc != 0) return rc;
  // Free space of the source file is none of the copy's.
  for (uint32_t id : kFreeSpaceTags) tag_clear_write(ZemtTagListFind(to->tags, id));
  cache_page_tags(to);
  if (int32_t rc = prepare_piece_arrays(to, tiff::kTagStripOffsets, tiff::kTagStripByteCounts, &to->stripOffsets,
                                        &to->stripByteCounts);
      rc != 0)
    return rc;
  return prepare_piece_arrays(to, tiff::kTagTileOffsets, tiff::kTagTileByteCounts, &to->tileOffsets,
                              &to->tileByteCounts);
}

}  // namespace

int32_t MakePageCopy(TiffPage *from, TiffPage *to) {
  int32_t rc = kErrNoMemory;
  try {
    rc = copy_into(from, to);
  } catch (const std::bad_alloc &) {
  }
  if (rc != 0 && to->writeFailed == 0) to->writeFailed = rc;
  return rc;
}

extern "C" {

ZEM_API int32_t ZemTiffPageCopyTags(TiffPage *from, TiffPage *to) {
  if (from == nullptr || to == nullptr || from->doc == nullptr || to->doc == nullptr || from == to)
    return kErrInvalidHandle;
  if (page_open_mode(to) == kPageModeRead || (to->mode & kPageModeCopy) == 0)
    return set_last_error(to->doc, kErrNotSupported);
  const int32_t rc = MakePageCopy(from, to);
  return rc == 0 ? 0 : set_last_error(to->doc, rc);
}

}  // extern "C"
