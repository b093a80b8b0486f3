// On Windows the files service's last error is the thread's own.
#include <windows.h>

#include "platform/files.h"

namespace platform {

uint32_t last_error() { return GetLastError(); }
void set_last_error(uint32_t error) { SetLastError(error); }

}  // namespace platform
