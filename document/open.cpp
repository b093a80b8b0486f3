// Placeholder until this subsystem is written.
#include "frame/zemiftif.h"

extern "C" {

ZEM_API int32_t ZemTiffDocOpen(TiffDoc *) { return kErrNotSupported; }

}  // extern "C"
