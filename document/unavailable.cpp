// Page move, which this build does not offer yet: it answers
// kErrNotSupported and leaves it as the document's last error, so a host
// that asks ZemTiffError afterwards learns why, not an older code.
#include "frame/tiff_doc.h"

namespace {

int32_t not_supported(TiffDoc *doc) {
  if (doc == nullptr) return kErrNotSupported;
  return set_last_error(doc, kErrNotSupported);
}

}  // namespace

extern "C" {

ZEM_API int32_t ZemTiffDocPageMove(TiffDoc *doc, int32_t, int32_t, int32_t) { return not_supported(doc); }

}  // extern "C"
