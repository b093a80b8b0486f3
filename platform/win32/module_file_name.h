// The file of a loaded module, shared by the modules service and the
// program's own path. No system header here: a module is the HMODULE it is.
#pragma once

#include <string>

namespace platform::win32 {

// The full path of `module` (null: the program), "" when the system cannot
// tell; however long the path is.
std::wstring module_file_name(void *module);

}  // namespace platform::win32
