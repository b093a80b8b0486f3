// The catalogue's entry points. The tag engine answers the host from the
// format table; the driver's part is the version check before it, and
// forwarding the host's arguments unchanged.
#include <cstring>

#include "catalogue/engine_version.h"
#include "catalogue/format_table.h"
#include "catalogue/texts.h"
#include "platform/modules.h"
#include "zemiftif.h"
#include "zemtiffn.h"

namespace catalogue {
namespace {

// Found among the loaded modules and kept once found; a failed look-up is
// made again at the next call.
ZemtFormatNameExFn formatNameEx = nullptr;

ZemtFormatNameExFn find_format_name_ex() {
  if (formatNameEx != nullptr) return formatNameEx;
  platform::Module *engine = platform::module_find_loaded(kEngineModule);
  if (engine == nullptr) return nullptr;
  formatNameEx = reinterpret_cast<ZemtFormatNameExFn>(platform::module_entry(engine, "GetFormatNameProcExW"));
  platform::module_free(engine);
  return formatNameEx;
}

}  // namespace

void forget_format_name_ex_for_tests() { formatNameEx = nullptr; }

}  // namespace catalogue

using namespace catalogue;

extern "C" {

ZEM_API int32_t ZemTiffGetName(char *buffer) {
  if (buffer == nullptr) return kErrInvalidHandle;
  std::string name = localised_driver_name();
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return 0;
}

ZEM_API int32_t ZemTiffGetFormatCount(uintptr_t a1, uintptr_t a2, uint16_t *a3) {
  int32_t check = EngineVersionCheck();
  if (a3 != nullptr) *a3 = 0;
  if (check < 0) return 0;
  return ZemtFormatCount(a1, a2, a3, kFormatEntries, FormatTable);
}

ZEM_API int32_t ZemTiffGetFormatName(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5) {
  int32_t check = EngineVersionCheck();
  if (check < 0) return check;
  return ZemtFormatName(a1, a2, reinterpret_cast<void *>(a3), a4, reinterpret_cast<uint32_t *>(a5), kFormatEntries,
                        FormatTable, &FormatDescribe);
}

ZEM_API int32_t ZemTiffGetFormatNameW(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5) {
  int32_t check = EngineVersionCheck();
  if (check < 0) return check;
  ZemtFormatNameExFn formatName = find_format_name_ex();
  if (formatName == nullptr) return kErrNotSupported;
  return formatName(a1, a2, reinterpret_cast<void *>(a3), a4, reinterpret_cast<uint32_t *>(a5), kFormatEntries,
                    FormatTable, &FormatDescribe, 1);
}

}  // extern "C"
