// The driver's delay imports: the tag engine and the localisation library,
// imported by number, are loaded at the first call into them rather than
// with the driver. The system would look for them along the host's search
// order, which holds the host's folder and PATH but not the driver's: a host
// that loads the driver by its full path from elsewhere would fail. The
// hook below takes them from the driver's folder.
#include <windows.h>
// After windows.h, whose types it uses.
#include <delayimp.h>

#include "platform/win32/suite_imports.h"

#ifndef ZEM_DELAY_IMPORTS
// A program that links the driver's objects imports nothing late.
#define ZEM_DELAY_IMPORTS
#endif

namespace {

constexpr const char *kDelayImports[] = {ZEM_DELAY_IMPORTS nullptr};

// The delay helper asks before it loads a library by its bare name: the
// answer is the library from the driver's folder (or the one loaded
// already), and only when neither exists does the helper go on by itself,
// and fail.
FARPROC WINAPI load_from_own_folder(unsigned notice, PDelayLoadInfo info) {
  if (notice != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) return nullptr;
  return reinterpret_cast<FARPROC>(platform::win32::load_suite_library(info->szDll));
}

}  // namespace

// Declared by <delayimp.h>; the delay helper reads it at every load.
PfnDliHook __pfnDliNotifyHook2 = load_from_own_folder;

namespace platform::win32 {

bool is_delayed_import(const std::string &file) {
  for (const char *const *name = kDelayImports; *name != nullptr; ++name) {
    if (lstrcmpiA(*name, file.c_str()) == 0) return true;
  }
  return false;
}

bool delayed_imports_at_hand() {
  const std::wstring folder = own_folder();
  for (const char *const *name = kDelayImports; *name != nullptr; ++name) {
    if (GetModuleHandleA(*name) != nullptr) continue;
    // The names are the suite's own, in ASCII.
    const std::wstring path = folder + std::wstring(*name, *name + lstrlenA(*name));
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (folder.empty() || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace platform::win32
