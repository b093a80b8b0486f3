// Page open: an existing page becomes a tag list read from its directory, a
// new page a tag list of defaults; reset and the tag list accessor.
#include <new>

#include "document/commit.h"
#include "frame/tiff_doc.h"
#include "page/open_steps.h"
#include "page/tiff_page.h"

namespace {

void refresh_tag_data_limit(TiffDoc *doc) {
  uint32_t limit = 0;
  if (ZemtTagGetLong(ZemtTagListFind(doc->docTags, kPropTagDataLimit), &limit) == 0) doc->tagDataLimit = limit;
}

int32_t open_existing_page(TiffPage *page) {
  const bool raw = (page->mode & kPageModeRaw) != 0;
  int32_t rc = read_page_directory(page, raw);
  if (rc != 0) return rc;
  cache_page_tags(page);
  rc = name_page_damage(page);
  if (rc != 0) return rc;
  if (!raw) {
    rc = repair_page_tags(page);
    if (rc != 0) return rc;
  }
  finish_read_page(page);
  return 0;
}

void reset_cursor(TiffPage *page) {
  page->segmentBytes = 0;
  page->pageBytes = 0;
  page->stripIndex = -1;
  page->tileBreak = 0;
  page->jpeg.scanComponents = 0;
}

void insert_after_sentinel(TiffDoc *doc, TiffPage *page) {
  PageLink &sentinel = doc->openPages;
  page->link.next = sentinel.next;
  page->link.prev = &sentinel;
  sentinel.next->prev = &page->link;
  sentinel.next = &page->link;
}

}  // namespace

extern "C" {

ZEM_API int32_t ZemTiffPageOpen(TiffDoc *doc, TiffPage **out, int32_t pageNumber, uint32_t mode) {
  if (doc == nullptr) return kErrInvalidHandle;
  if (out == nullptr) return set_last_error(doc, kErrInvalidHandle);
  // Pages count from 1; page 0 would be the header.
  if (pageNumber < 1) return set_last_error(doc, kErrNoSuchPage);

  auto *page = new (std::nothrow) TiffPage{};
  if (page == nullptr) return set_last_error(doc, kErrNoMemory);
  page->link.next = page->link.prev = &page->link;
  page->pageNumber = pageNumber;
  page->doc = doc;
  page->mode = mode;

  const bool writing = page_open_mode(page) != kPageModeRead;
  int32_t rc = ZemtTagListNew(&page->tags);
  // A new page's data go to the end of the file from its first write on:
  // no other writer may append there until its close.
  if (rc == 0 && writing) {
    rc = edit_hold(doc);
    page->holdsEdit = rc == 0;
  }
  if (rc == 0) {
    refresh_tag_data_limit(doc);
    rc = writing ? prepare_new_page(page) : open_existing_page(page);
  }
  if (rc != 0) {
    PageRelease(page);
    return set_last_error(doc, rc);
  }
  reset_cursor(page);
  insert_after_sentinel(doc, page);
  *out = page;
  return 0;
}

ZEM_API int32_t ZemTiffPageReset(TiffPage *page) {
  if (page == nullptr) return kErrInvalidHandle;
  reset_cursor(page);
  // Read again from the start, a page delivers what it did after open: its
  // prefix first and restart markers from 0xFFD0, never a marker left
  // pending after its last strip.
  page->prefixState = 0;
  page->restartMarkers = 0;
  page->markerPending = 0;
  page->lastMarker = 0;
  return 0;
}

ZEM_API ZemtTagList *ZemTiffPageTags(TiffPage *page) { return page == nullptr ? nullptr : page->tags; }

}  // extern "C"
