// Entry points whose work is not offered by this build yet.
#include "zemiftif.h"

extern "C" {

ZEM_API int32_t ZemTiffDocPageMove(TiffDoc *, int32_t, int32_t, int32_t) { return kErrNotSupported; }
ZEM_API int32_t ZemTiffDocPageDelete(TiffDoc *, int32_t, int32_t) { return kErrNotSupported; }
ZEM_API int32_t ZemTiffPageGetData(TiffPage *, ZemtTag *, uint32_t, uint32_t, uint32_t, void *) {
  return kErrNotSupported;
}
ZEM_API int32_t ZemTiffGetName(char *) { return kErrNotSupported; }
ZEM_API int32_t ZemTiffGetFormatCount(uintptr_t, uintptr_t, uint16_t *) { return kErrNotSupported; }
ZEM_API int32_t ZemTiffGetFormatName(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return kErrNotSupported; }
ZEM_API int32_t ZemTiffGetFormatNameW(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  return kErrNotSupported;
}

}  // extern "C"
