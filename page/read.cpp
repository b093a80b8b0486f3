// Placeholder until this subsystem is written.
#include "frame/zemiftif.h"

extern "C" {

ZEM_API int32_t ZemTiffPageRead(TiffPage *, void *, uint32_t) { return kErrNotSupported; }

}  // extern "C"
