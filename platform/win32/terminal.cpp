#include "platform/terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <initializer_list>

namespace platform {

// Only a console answers GetConsoleMode: a pipe, a file or no handle at all
// does not, whatever the handle's type says.
bool standard_error_is_terminal() {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  return GetConsoleMode(error, &mode) != 0;
}

void use_binary_standard_streams() {
  for (std::FILE *stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
}

}  // namespace platform
