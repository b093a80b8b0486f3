// The standard streams of a program: whether a person is watching (progress
// is drawn only on a terminal, never into a pipe or a file), and bytes that
// pass through them unchanged.
#pragma once

namespace platform {

bool standard_error_is_terminal();

// Standard input, output and error carry bytes as they are: on Windows
// they leave text mode, which turns each line feed into a carriage return
// and a line feed and would corrupt page data sent to standard output; the
// tool's text then ends its lines as on Linux. Nothing elsewhere. Call it
// before anything is read or written.
void use_binary_standard_streams();

}  // namespace platform
