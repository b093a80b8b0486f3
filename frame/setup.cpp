// The two setup entries. They only fill the host's table: no allocation, no
// settings, no files, so a host may call them at any time and any number of
// times.
#include <cstdint>

#include "zemiftif.h"

// Each slot of the host's entry table holds one address: 4 bytes on a
// 32-bit build.
static_assert(sizeof(ZemIFProc) == sizeof(uintptr_t));
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ZemIFProc) == 4);
#endif

namespace {

template <typename Fn>
ZemIFProc slot(Fn fn) {
  return reinterpret_cast<ZemIFProc>(fn);
}

}  // namespace

extern "C" {

ZEM_API int32_t ZemIFSetup(uint32_t *version, ZemIFProc *table) {
  table[kSlotNew] = slot(&ZemTiffNew);
  table[kSlotNew2] = slot(&ZemTiffNew2);
  table[kSlotFree] = slot(&ZemTiffFree);
  table[kSlotError] = slot(&ZemTiffError);
  table[kSlotDocOpen] = slot(&ZemTiffDocOpen);
  table[kSlotDocClose] = slot(&ZemTiffDocClose);
  table[kSlotDocTags] = slot(&ZemTiffDocTags);
  table[kSlotDocPageCount] = slot(&ZemTiffDocPageCount);
  table[kSlotDocPageCheck] = slot(&ZemTiffDocPageCheck);
  table[kSlotDocPageMove] = slot(&ZemTiffDocPageMove);
  table[kSlotDocPageDelete] = slot(&ZemTiffDocPageDelete);
  table[kSlotPageOpen] = slot(&ZemTiffPageOpen);
  table[kSlotPageReset] = slot(&ZemTiffPageReset);
  table[kSlotPageClose] = slot(&ZemTiffPageClose);
  table[kSlotPageTags] = slot(&ZemTiffPageTags);
  table[kSlotPageRead] = slot(&ZemTiffPageRead);
  table[kSlotPageWrite] = slot(&ZemTiffPageWrite);
  table[kSlotPageGetData] = slot(&ZemTiffPageGetData);
  table[kSlotGetName] = slot(&ZemTiffGetName);
  table[kSlotSetIOFns] = slot(&ZemTiffSetIOFns);
  table[kSlotGetIOFns] = slot(&ZemTiffGetIOFns);
  table[kSlotGetFormatCount] = slot(&ZemTiffGetFormatCount);
  table[kSlotGetFormatName] = slot(&ZemTiffGetFormatName);
  *version = kZemInterfaceVersion;
  return 0;
}

// An extended slot n is written only when the host's table holds more than n
// slots; nothing past the last named slot is ever written.
ZEM_API int32_t ZemIFSetupEx(uint32_t *version, ZemIFProc *table, int32_t slotCount) {
  int32_t rc = ZemIFSetup(version, table);
  if (rc != 0) return rc;
  // ZemTiffSetIOFnsW is an alias of ZemTiffSetIOFns: one address, two names.
  if (slotCount > kSlotSetIOFnsW) table[kSlotSetIOFnsW] = slot(&ZemTiffSetIOFns);
  if (slotCount > kSlotGetIOFnsW) table[kSlotGetIOFnsW] = slot(&ZemTiffGetIOFnsW);
  if (slotCount > kSlotGetFormatNameW) table[kSlotGetFormatNameW] = slot(&ZemTiffGetFormatNameW);
  return 0;
}

}  // extern "C"
