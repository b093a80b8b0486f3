#include "platform/terminal.h"

#include <unistd.h>

namespace platform {

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

// POSIX streams have no text mode.
void use_binary_standard_streams() {}

}  // namespace platform
