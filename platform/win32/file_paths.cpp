#include "platform/win32/file_paths.h"

#include <windows.h>

#include <climits>

#include "platform/files.h"
#include "platform/win32/file_errors.h"

namespace platform::win32 {

bool wide_path(const std::string &path, std::wstring *out) {
  out->clear();
  if (path.empty()) return true;
  if (path.size() > INT_MAX) return fail_with(ERROR_FILENAME_EXCED_RANGE);
  const int length = static_cast<int>(path.size());
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, nullptr, 0);
  if (units <= 0) return fail_with(kErrorInvalidName);
  try {
    out->resize(static_cast<size_t>(units));
  } catch (...) {
    return fail_with(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, out->data(), units) != units) {
    return fail_with(kErrorInvalidName);
  }
  return true;
}

std::string utf8_path(const std::wstring &path) {
  if (path.empty() || path.size() > INT_MAX) return {};
  const int length = static_cast<int>(path.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, path.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, path.data(), length, out.data(), bytes, nullptr, nullptr) != bytes) return {};
  return out;
}

}  // namespace platform::win32
