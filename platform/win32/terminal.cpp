// Only a console answers GetConsoleMode: a pipe, a file or no handle at all
// does not, whatever the handle's type says.
#include "platform/terminal.h"

#include <windows.h>

namespace platform {

bool standard_error_is_terminal() {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  return GetConsoleMode(error, &mode) != 0;
}

}  // namespace platform
