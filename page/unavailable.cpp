// Tag data of a page, which this build does not offer yet: answers
// kErrNotSupported and leaves it as the document's last error.
#include "page/tiff_page.h"

extern "C" {

ZEM_API int32_t ZemTiffPageGetData(TiffPage *page, ZemtTag *, uint32_t, uint32_t, uint32_t, void *) {
  if (page == nullptr || page->doc == nullptr) return kErrNotSupported;
  return set_last_error(page->doc, kErrNotSupported);
}

}  // extern "C"
