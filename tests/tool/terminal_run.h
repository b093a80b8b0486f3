// Runs a program with its standard error on a pseudo-terminal, as when a
// person runs it, for the output that only a terminal gets.
#pragma once

#include <string>
#include <vector>

namespace tooltest {

struct TerminalRun {
  int exitCode = -1;
  std::string terminal;  // everything written to standard error
};

// Standard output goes to /dev/null; standard input is the terminal.
TerminalRun RunOnTerminal(const std::string &program, const std::vector<std::string> &args);

}  // namespace tooltest
