#include <string>

#include "io/file_functions.h"
#include "platform/files.h"
#include "zemiftif.h"

int32_t FileRename(const char *from, const char *to, int32_t) {
  if (from == nullptr || to == nullptr) {
    platform::set_last_error(platform::kErrorPathNotFound);
    return MapLastError(kErrRenameFailed);
  }
  try {
    if (platform::file_rename(from, to)) return 0;
  } catch (...) {
    platform::set_last_error(platform::kErrorNotEnoughMemory);
  }
  return MapLastError(kErrRenameFailed);
}
