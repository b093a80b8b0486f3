// Placeholder until this subsystem is written.
#include "frame/zemiftif.h"

extern "C" {

ZEM_API int32_t ZemTiffPageOpen(TiffDoc *, TiffPage **, int32_t, uint32_t) { return kErrNotSupported; }
ZEM_API int32_t ZemTiffPageReset(TiffPage *) { return kErrNotSupported; }
ZEM_API ZemtTagList *ZemTiffPageTags(TiffPage *) { return nullptr; }

}  // extern "C"
