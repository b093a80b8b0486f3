// The running program's file, and the file of any loaded module: the path
// the loader took, at whatever length it has.
#include <windows.h>

#include "platform/modules.h"
#include "platform/win32/file_paths.h"
#include "platform/win32/module_file_name.h"

namespace platform {
namespace win32 {
namespace {

// Long paths ("\\?\" ones) reach 32767 units.
constexpr DWORD kLongestPath = 32768;

}  // namespace

// GetModuleFileNameW cuts a path that does not fit and answers the room it
// was given: the buffer grows until the answer is shorter than the room.
std::wstring module_file_name(void *module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = GetModuleFileNameW(static_cast<HMODULE>(module), path.data(), DWORD(path.size()));
    if (got == 0) return {};
    if (got < path.size()) {
      path.resize(got);
      return path;
    }
    if (path.size() >= kLongestPath) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace win32

std::string program_file_path() {
  const std::wstring path = win32::module_file_name(nullptr);
  return win32::utf8_path(path);
}

}  // namespace platform
