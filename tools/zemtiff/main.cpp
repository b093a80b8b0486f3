// zemtiff: a command-line host of the ZEMTIFF driver. It loads the driver
// through its setup entry and reads documents through the table alone.
#include <cstdio>
#include <string>

#include "platform/terminal.h"
#include "tools/zemtiff/command_line.h"
#include "tools/zemtiff/commands.h"
#include "tools/zemtiff/driver.h"
#include "tools/zemtiff/output_file.h"
#include "tools/zemtiff/tool_error.h"
#include "tools/zemtiff/usage.h"

#ifndef ZEM_TOOL_VERSION
// Used when the build defines no version of its own.
#define ZEM_TOOL_VERSION "0"
#endif

namespace {

using namespace zemtiff;

// Ties a command's name to its function; what the function returns becomes the exit status.
struct CommandRun {
  const char *name;
  int (*run)(const DriverTable &, const Invocation &);
};

constexpr CommandRun kRuns[] = {
    {"info", run_info},       {"tags", run_tags},     {"strips", run_strips},   {"dump", run_dump},
    {"check", run_check},     {"layout", run_layout}, {"pages", run_pages},     {"formats", run_formats},
    {"set", run_set},         {"unset", run_unset},   {"extract", run_extract}, {"split", run_split},
    {"concat", run_concat},   {"insert", run_insert}, {"move", run_move},       {"delete", run_delete},
    {"compact", run_compact}, {"wipe", run_wipe},
};

int dispatch(const DriverTable &driver, const Invocation &inv) {
  for (const CommandRun &c : kRuns) {
    if (inv.command == c.name) return c.run(driver, inv);
  }
  throw UsageError{"unknown command " + inv.command, ""};
}

// Each successful path ends in finish_standard_output, so that output lost to a full disk, for
// example, becomes an error rather than status 0.
int run(int argc, char **argv) {
  CommandLine cl = parse_command_line(argc, argv);
  // Answered before the driver is loaded, so help works without one.
  if (cl.help) {
    std::fputs(usage(cl.inv.command).c_str(), stdout);
    finish_standard_output();
    return 0;
  }
  // The version output needs the driver too, because it names the driver's version and path.
  DriverTable driver = load_driver(cl.driverPath);
  if (cl.version) {
    std::printf("zemtiff %s\ndriver: %s (%s)\n", ZEM_TOOL_VERSION, driver_version(driver).c_str(), driver.path.c_str());
    finish_standard_output();
    return 0;
  }
  const int status = dispatch(driver, cl.inv);
  finish_standard_output();
  return status;
}

// Whatever reached standard output before a failure stays there; a failure
// to write it now changes nothing of the status.
void flush_before_message() { std::fflush(stdout); }

}  // namespace

int main(int argc, char **argv) {
  // What the commands write, page data and text alike, leaves as on Linux.
  platform::use_binary_standard_streams();
  try {
    return run(argc, argv);
  } catch (const ToolError &e) {
    flush_before_message();
    std::string note = e.note.empty() ? std::string() : " (" + e.note + ")";
    std::fprintf(stderr, "zemtiff: %s: error %d: %s%s\n", e.context.c_str(), e.code, error_text(e.code), note.c_str());
    return 1;
  } catch (const HostError &e) {
    flush_before_message();
    std::fprintf(stderr, "zemtiff: %s\n", e.message.c_str());
    return 1;
  } catch (const UsageError &e) {
    std::fprintf(stderr, "zemtiff: %s\n%s", e.message.c_str(), usage_line(e.command).c_str());
    return 2;
  } catch (const std::exception &e) {
    flush_before_message();
    std::fprintf(stderr, "zemtiff: %s\n", e.what());
    return 1;
  }
}
