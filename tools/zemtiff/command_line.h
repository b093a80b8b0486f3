// The command line, read with CLI11 into what the commands need.
#pragma once

#include <string>

#include "tools/zemtiff/commands.h"

namespace zemtiff {

struct CommandLine {
  Invocation inv;
  std::string driverPath;
  bool help = false;     // --help or -h anywhere before `--`: inv.command names whose help
  bool version = false;  // --version
};

// Throws UsageError for a command line that cannot be run.
CommandLine parse_command_line(int argc, char **argv);

}  // namespace zemtiff
