// The help texts of the host and of each command.
#pragma once

#include <string>

namespace zemtiff {

// The usage of `command`, or the overall usage for "" or an unknown command.
std::string usage(const std::string &command);
bool is_command(const std::string &name);

}  // namespace zemtiff
