/*
 * Converts paths between UTF-8 and the wide form Windows takes, turning exceptions into a false or
 * empty result.
 */
#include "platform/win32/file_paths.h"

#include <windows.h>

#include <climits>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/win32/file_errors.h"

namespace platform::win32 {

bool wide_path(const std::string &path, std::wstring *out) {
  out->clear();
  if (path.size() > INT_MAX) return fail_with(ERROR_FILENAME_EXCED_RANGE);
  try {
    const std::u16string units = path_to_utf16(path);
    // An empty path is no error: it succeeds and leaves out empty.
    if (units.empty() && !path.empty()) return fail_with(kErrorInvalidName);
    out->assign(units.begin(), units.end());
    return true;
  } catch (...) {
    return fail_with(ERROR_NOT_ENOUGH_MEMORY);
  }
}

std::string utf8_path(const std::wstring &path) {
  try {
    return utf16_to_path(std::u16string(path.begin(), path.end()));
  } catch (...) {
    // The caller cannot tell this failure from an empty path.
    return {};
  }
}

}  // namespace platform::win32
