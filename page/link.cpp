// Making a written directory part of the document: the link that points at
// it, and the page directory index.
#include <new>
#include <vector>

#include "document/commit.h"
#include "document/index.h"
#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "page/close_steps.h"
#include "page/tiff_page.h"
#include "page/write.h"
#include "support/byte_order.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

// The values of an index array from `from` to its end.
std::vector<uint32_t> tail_of(ZemtTag *array, uint32_t from) {
  const uint32_t count = tag_count(array);
  std::vector<uint32_t> tail;
  if (from >= count) return tail;
  tail.resize(count - from);
  if (ZemtTagGetValues(array, from, ZEMT_TYPE_LONG, count - from, tail.data()) != 0) tail.clear();
  return tail;
}

int32_t put_values(ZemtTag *array, uint32_t from, const std::vector<uint32_t> &values) {
  if (values.empty()) return 0;
  return ZemtTagSetValues(array, from, ZEMT_TYPE_LONG, static_cast<uint32_t>(values.size()), values.data());
}

// The link that makes the directory at `target` page `number`: the
// header's first-directory field, or the previous directory's next field,
// which leads to the page numbered `number` now, if there is one.
int32_t name_link(TiffDoc *doc, int32_t number, uint32_t target) {
  const uint32_t link = number == 1 ? tiff::kFirstIfdField : index_link_position(doc, number - 1);
  const uint32_t ifd = number == 1 ? 0 : tag_value(doc->ifdOffsets, static_cast<uint32_t>(number - 1), 0);
  const uint32_t now = tag_value(doc->ifdOffsets, static_cast<uint32_t>(number), 0);
  return edit_link(doc, ifd, link, target, now);
}

void report_to_index(TiffDoc *doc, int32_t rc, bool insert, bool replaces, uint32_t at, uint32_t replaced,
                     uint32_t offset) {
  if (rc != 0) {
    index_ifds_rearranged(doc);
  } else if (insert) {
    index_ifd_inserted(doc, at, offset);
  } else if (replaces) {
    index_ifds_replaced(doc, at, &replaced, &offset, 1);
  }
}

// The index as the close leaves the document: the written directory at
// `at`, the pages from there on one place up for an insert.
struct IndexChange {
  bool insert = false;
  uint32_t at = 0;
  std::vector<uint32_t> counts, offsets;  // of the pages an insert moves up
  bool replaces = false;
  uint32_t replaced = 0;
};

int32_t store_in_index(TiffDoc *doc, IndexChange &change, const WrittenDirectory &dir) {
  const uint32_t at = change.at;
  // A replace reports the directory it takes the place of; an append past
  // the last entry replaces none.
  change.replaces = !change.insert && at < tag_count(doc->ifdOffsets);
  change.replaced = change.replaces ? tag_value(doc->ifdOffsets, at) : 0;
  if (change.insert || change.replaces) index_blocks_changing(doc, at, change.insert ? UINT32_MAX : 1);
  int32_t rc = put_values(doc->ifdEntryCounts, at + 1, change.counts);
  if (rc == 0) rc = put_values(doc->ifdOffsets, at + 1, change.offsets);
  if (rc == 0) rc = tag_set_value(doc->ifdEntryCounts, at, dir.entries);
  if (rc == 0) rc = tag_set_value(doc->ifdOffsets, at, dir.offset);
  index_stored(doc, dir.offset, static_cast<int32_t>(dir.entries));
  return rc;
}

// A chain that ends in such a link: the index takes the change first, so
// that the link that ends the chain can be named with 0 and the commit
// join it with the close's own link into one write. A commit that fails
// leaves the index to be built anew from the file, which holds neither.
int32_t link_ending_the_chain(TiffPage *page, const WrittenDirectory &dir, EditScope &edit, IndexChange &change) {
  TiffDoc *doc = page->doc;
  int32_t rc = store_in_index(doc, change, dir);
  bool named = false;
  if (rc == 0) rc = index_end_chain_at_last_link(doc, &named);
  if (rc == 0) rc = edit.commit();
  if (rc != 0) doc->indexStale = 1;
  index_ifds_rearranged(doc);
  return rc;
}

}  // namespace

int32_t link_directory(TiffPage *page, const WrittenDirectory &dir, EditScope &edit) {
  TiffDoc *doc = page->doc;
  const int32_t number = page->pageNumber;
  if (number < 1) return kErrNoSuchPage;

  // A directory in a place of its own changes the chain; one over its old
  // self leaves it as it is.
  bool open = false;
  if (!dir.inPlace) {
    if (int32_t rc = index_chain_ends_open(doc, &open); rc != 0) return rc;
  }
  // The pages from this one on move up one place for an insert. Their values
  // are taken before the link is written, so that nothing can fail between
  // the link on disk and the index that describes it.
  IndexChange change;
  change.insert = page_inserts(page);
  change.at = static_cast<uint32_t>(number);
  if (change.insert) {
    change.counts = tail_of(doc->ifdEntryCounts, change.at);
    change.offsets = tail_of(doc->ifdOffsets, change.at);
  }
  if (!dir.inPlace) {
    if (int32_t rc = name_link(doc, number, dir.offset); rc != 0) return rc;
    if (open) return link_ending_the_chain(page, dir, edit, change);
  }
  if (int32_t rc = edit.commit(); rc != 0) return rc;
  const int32_t rc = store_in_index(doc, change, dir);
  report_to_index(doc, rc, change.insert, change.replaces, change.at, change.replaced, dir.offset);
  return rc;
}
