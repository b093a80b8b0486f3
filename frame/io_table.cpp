// Placeholder until this subsystem is written.
#include "frame/zemiftif.h"

extern "C" {

ZEM_API int32_t ZemTiffSetIOFns(TiffDoc *, const IOFns *) { return kErrNotSupported; }
ZEM_API int32_t ZemTiffSetIOFnsW(TiffDoc *, const IOFns *) { return kErrNotSupported; }
ZEM_API int32_t ZemTiffGetIOFns(TiffDoc *, IOFns *) { return kErrNotSupported; }
ZEM_API int32_t ZemTiffGetIOFnsW(TiffDoc *, IOFns *) { return kErrNotSupported; }

}  // extern "C"
