// The help texts of the host and of each command.
#pragma once

#include <string>
#include <vector>

namespace zemtiff {

// The whole help of `command`, or the overall help for "" or an unknown command.
std::string usage(const std::string &command);
// Its first line alone ("usage: zemtiff tags FILE [PAGES] [--raw] [--json]"),
// what a command line that cannot be run is answered with.
std::string usage_line(const std::string &command);
bool is_command(const std::string &name);
std::vector<std::string> command_names();

}  // namespace zemtiff
