// Placeholder until this subsystem is written.
#include "frame/zemiftif.h"

extern "C" {

ZEM_API int32_t ZemIFSetup(uint32_t *, ZemIFProc *) { return kErrNotSupported; }
ZEM_API int32_t ZemIFSetupEx(uint32_t *, ZemIFProc *, int32_t) { return kErrNotSupported; }

}  // extern "C"
