// Placeholder until this subsystem is written.
#include "frame/zemiftif.h"

extern "C" {

ZEM_API int32_t ZemTiffDocClose(TiffDoc *) { return kErrNotSupported; }

}  // extern "C"
