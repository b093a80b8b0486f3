// Whether a person is watching: progress is drawn only on a terminal, never
// into a pipe or a file.
#pragma once

namespace platform {

bool standard_error_is_terminal();

}  // namespace platform
