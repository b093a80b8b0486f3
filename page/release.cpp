// Freeing a page record and everything it owns; used by every way out of
// page open and by page close.
#include "document/commit.h"
#include "frame/tiff_doc.h"
#include "page/carried.h"
#include "page/tiff_page.h"
#include "support/memory.h"

void PageRelease(TiffPage *page) {
  if (page == nullptr) return;
  PageLink &link = page->link;
  if (link.next != &link && link.next != nullptr) {
    link.prev->next = link.next;
    link.next->prev = link.prev;
    link.next = link.prev = &link;
  }
  if (page->holdsEdit && page->doc != nullptr) edit_release(page->doc);
  MemFree(page->entries);
  MemFree(page->writeBlock);
  carried_free(page->carried);
  if (page->tags != nullptr) ZemtTagListFree(page->tags);
  delete page;
}
