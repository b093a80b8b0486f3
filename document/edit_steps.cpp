// Steps shared by page move and delete.
#include "document/edit_steps.h"

#include "frame/position.h"
#include "support/byte_order.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

IndexSnapshot::IndexSnapshot(TiffDoc *doc) : doc_(doc) {
  result_ = ZemtTagSnapshot(doc->ifdOffsets);
  if (result_ != 0) return;
  result_ = ZemtTagSnapshot(doc->ifdEntryCounts);
  if (result_ != 0) {
    // Nothing has changed since the first snapshot, so committing it only ends it; saved_ stays
    // false and the destructor rolls nothing back.
    ZemtTagCommit(doc->ifdOffsets);
    return;
  }
  saved_ = true;
}

IndexSnapshot::~IndexSnapshot() {
  if (!saved_) return;
  ZemtTagRollback(doc_->ifdOffsets);
  ZemtTagRollback(doc_->ifdEntryCounts);
}

void IndexSnapshot::commit() {
  if (!saved_) return;
  ZemtTagCommit(doc_->ifdOffsets);
  ZemtTagCommit(doc_->ifdEntryCounts);
  // Keeps the destructor from rolling back snapshots that have already ended.
  saved_ = false;
}

bool link_is_placeable(TiffDoc *doc, uint32_t k) {
  if (k == 0) return true;
  uint16_t count = 0;
  if (ZemtTagGetValues(doc->ifdEntryCounts, k, ZEMT_TYPE_SHORT, 1, &count) != 0) return false;
  // Signed as in link_after: 32767 entries pass, while 40000 reads as -25536 and is refused.
  return static_cast<int16_t>(count) >= 0;
}
