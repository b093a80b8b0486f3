// How the host's steps report failure to main(): a driver or engine code with
// what was being done, or a command line that makes no sense.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace zemtiff {

struct ToolError {
  ToolError(int32_t c, std::string what, std::string besides = {})
      : code(c), context(std::move(what)), note(std::move(besides)) {}
  int32_t code;         // a kErr... code of the driver or a ZEMT_E_... code of the engine
  std::string context;  // "opening a.tif", "reading page 2" ...
  std::string note;     // what the user may want to know besides, or ""
};

// A problem outside the driver (no driver found, a file that cannot be
// opened, an output file that cannot be written): a plain message, exit
// status 1.
struct HostError {
  std::string message;
};

// A command line that cannot be run: the message and the command's usage
// line, exit status 2.
struct UsageError {
  std::string message;
  std::string command;  // "" for the overall usage
};

}  // namespace zemtiff
