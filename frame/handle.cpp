// Placeholder until this subsystem is written.
#include "frame/zemiftif.h"

extern "C" {

ZEM_API int32_t ZemTiffNew(TiffDoc **) { return kErrNotSupported; }
ZEM_API int32_t ZemTiffNew2(TiffDoc **, ZemtTagList *) { return kErrNotSupported; }
ZEM_API int32_t ZemTiffFree(TiffDoc *) { return kErrNotSupported; }
ZEM_API int32_t ZemTiffError(TiffDoc *) { return kErrNotSupported; }
ZEM_API ZemtTagList *ZemTiffDocTags(TiffDoc *) { return nullptr; }

}  // extern "C"
