// How the host's steps report failure to main(): a driver or engine code with
// what was being done, or a command line that makes no sense.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zemtiff {

struct ToolError {
  int32_t code;         // a kErr... code of the driver or a ZEMT_E_... code of the engine
  std::string context;  // "opening a.tif", "reading page 2" ...
};

// A problem outside the driver (no driver found, an output file that cannot
// be written): a plain message, exit status 1.
struct HostError {
  std::string message;
};

// A command line that cannot be run: the message and the command's usage,
// exit status 2.
struct UsageError {
  std::string message;
  std::string command;  // "" for the overall usage
};

}  // namespace zemtiff
