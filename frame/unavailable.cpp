// Entry points of the format catalogue, which this build does not offer yet:
// each answers kErrNotSupported. They take no handle, so there is no last
// error to record.
#include "zemiftif.h"

extern "C" {

ZEM_API int32_t ZemTiffGetName(char *) { return kErrNotSupported; }
ZEM_API int32_t ZemTiffGetFormatCount(uintptr_t, uintptr_t, uint16_t *) { return kErrNotSupported; }
ZEM_API int32_t ZemTiffGetFormatName(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return kErrNotSupported; }
ZEM_API int32_t ZemTiffGetFormatNameW(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  return kErrNotSupported;
}

}  // extern "C"
