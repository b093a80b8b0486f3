// The host's commands. Each opens the document read-only, does its one job
// through the driver's table and returns the exit status; failures are
// thrown (tool_error.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zemtiff/driver.h"

namespace zemtiff {

struct Invocation {
  std::string command;
  std::vector<std::string> args;  // positional arguments after the command
  bool raw = false;               // open pages raw (mode 8): tags as the file has them
  bool list = false;              // pages: one line per page
};

int run_pages(const DriverTable &driver, const Invocation &inv);
int run_tags(const DriverTable &driver, const Invocation &inv);
int run_strips(const DriverTable &driver, const Invocation &inv);
int run_dump(const DriverTable &driver, const Invocation &inv);
int run_formats(const DriverTable &driver, const Invocation &inv);

}  // namespace zemtiff
