// Page delete: one link, the one before the run, is made to skip it. Until
// that link is written the document is as it was; once written it is as it
// should be after. The deleted directories and their data stay in the file
// as dead space.
#include <cstdint>
#include <vector>

#include "document/commit.h"
#include "document/edit_steps.h"
#include "document/index.h"
#include "document/wipe.h"
#include "frame/tiff_doc.h"
#include "support/tags.h"

namespace {

// Moves entries from `from` to the end of the array down to `to`, as values
// of `type` (T wide), and drops the places freed at the end.
template <typename T>
int32_t close_up(ZemtTag *array, uint32_t type, uint32_t from, uint32_t to) {
  const uint32_t count = tag_count(array);
  const uint32_t following = count > from ? count - from : 0;
  if (following != 0) {
    std::vector<T> values(following);
    if (int32_t rc = ZemtTagGetValues(array, from, type, following, values.data()); rc != 0) return rc;
    if (int32_t rc = ZemtTagSetValues(array, to, type, following, values.data()); rc != 0) return rc;
  }
  return ZemtTagSetCount(array, to + following);
}

int32_t delete_pages(TiffDoc *doc, int32_t first, int32_t last) {
  if (first < 1 || last < first) return kErrNoSuchPage;
  EditScope edit(doc);
  if (edit.result() != 0) return edit.result();
  if (int32_t walked = index_walk_all(doc); walked != 0) return walked;
  if (last > index_page_count(doc)) return kErrNoSuchPage;

  const auto a = static_cast<uint32_t>(first);
  const auto b = static_cast<uint32_t>(last);
  if (!link_is_placeable(doc, a - 1)) return kErrNoSuchPage;
  const uint32_t next = tag_value(doc->ifdOffsets, b + 1, 0);
  const uint32_t link = index_link_position(doc, first - 1);

  std::vector<uint32_t> deleted(b - a + 1);
  if (int32_t rc = ZemtTagGetValues(doc->ifdOffsets, a, ZEMT_TYPE_LONG, b - a + 1, deleted.data()); rc != 0) return rc;

  index_blocks_changing(doc, a, b - a + 1);
  IndexSnapshot snapshot(doc);
  if (snapshot.result() != 0) return snapshot.result();
  if (int32_t rc = close_up<uint32_t>(doc->ifdOffsets, ZEMT_TYPE_LONG, b + 1, a); rc != 0) return rc;
  if (int32_t rc = close_up<uint16_t>(doc->ifdEntryCounts, ZEMT_TYPE_SHORT, b + 1, a); rc != 0) return rc;
  const uint32_t before = a > 1 ? tag_value(doc->ifdOffsets, a - 1, 0) : 0;
  if (int32_t rc = edit_link(doc, before, link, next, deleted.front()); rc != 0) return rc;
  bool endedChain = false;
  if (int32_t rc = index_end_chain_at_last_link(doc, &endedChain); rc != 0) return rc;
  if (int32_t rc = edit.commit(); rc != 0) return rc;
  snapshot.commit();
  index_ifds_removed(doc, a, deleted.data(), b - a + 1);
  // The commit gave the pages up to the one that ended the chain fresh copies.
  if (endedChain) index_ifds_rearranged(doc);
  doc->pagesDeleted = 1;
  if (!wipe_requested(doc)) return 0;
  // The delete is made; a wipe that fails or is cut off leaves some bytes
  // of the pages as they were, for a later wipe of the dead space.
  if (edit_in_batch(doc)) return edit_wipe_after_commit(doc, deleted);
  std::vector<ByteRange> gone;
  if (extents_of_pages(doc, deleted, &gone) != 0) return kErrNotWiped;
  return wipe_unused(doc, std::move(gone)) < 0 ? kErrNotWiped : 0;
}

}  // namespace

extern "C" {

ZEM_API int32_t ZemTiffDocPageDelete(TiffDoc *doc, int32_t first, int32_t last) {
  return run_edit(doc, [&] { return delete_pages(doc, first, last); });
}

}  // extern "C"
