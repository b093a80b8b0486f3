// Placeholder until this subsystem is written.
#include "frame/zemiftif.h"

extern "C" {

ZEM_API int32_t ZemTiffDocPageCount(TiffDoc *) { return kErrNotSupported; }
ZEM_API int32_t ZemTiffDocPageCheck(TiffDoc *, int32_t, int32_t *) { return kErrNotSupported; }

}  // extern "C"
