/*
 * Renames a file by path, reporting every failure through MapLastError with kErrRenameFailed.
 */
#include <string>

#include "io/file_functions.h"
#include "io/local_path.h"
#include "platform/files.h"
#include "zemiftif.h"

int32_t FileRename(const char *from, const char *to, int32_t) {
  if (from == nullptr || to == nullptr) {
    // No platform call has failed yet, so the error is set here.
    platform::set_last_error(platform::kErrorPathNotFound);
    return MapLastError(kErrRenameFailed);
  }
  std::string source;
  std::string target;
  if (AnsiPathText(from, &source) && AnsiPathText(to, &target) && platform::file_rename(source, target)) return 0;
  return MapLastError(kErrRenameFailed);
}
