// The suite libraries the driver imports, the tag engine and the
// localisation library, come from the driver's own folder, whatever the
// host's search order: the driver imports them as delay imports
// (cmake/ZemWindows.cmake), loaded at the first call through the hook of
// delay_imports.cpp. No system header here: a module is the HMODULE it is.
#pragma once

#include <string>

namespace platform::win32 {

// The folder of the module holding this code (the driver, or the program it
// is linked into), with a trailing separator; "" when the system cannot tell.
std::wstring own_folder();

// The suite library `file` ("zemtiffn.dll") as the process has it loaded
// already, else loaded by its full path from own_folder(), with error
// dialogs silenced; null when neither. Its reference is the caller's.
void *load_suite_library(const std::string &file);

// True when the driver delay-imports `file` (compared without regard to
// case, as the loader compares names).
bool is_delayed_import(const std::string &file);

// True when each library the driver delay-imports is loaded already or lies
// in own_folder(): the driver refuses to load without them.
bool delayed_imports_at_hand();

}  // namespace platform::win32
