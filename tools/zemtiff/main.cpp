// zemtiff: a command-line host of the ZEMTIFF driver. It loads the driver
// through its setup entry and reads documents through the table alone.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/zemtiff/commands.h"
#include "tools/zemtiff/driver.h"
#include "tools/zemtiff/error_texts.h"
#include "tools/zemtiff/tool_error.h"
#include "tools/zemtiff/usage.h"

namespace {

using namespace zemtiff;

struct CommandLine {
  Invocation inv;
  std::string driverPath;
  bool help = false;
};

// Options may stand anywhere; everything else is positional, the first
// positional word being the command.
CommandLine parse(int argc, char **argv) {
  CommandLine cl;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      cl.help = true;
    } else if (a == "--raw") {
      cl.inv.raw = true;
    } else if (a == "--list" || a == "-l") {
      cl.inv.list = true;
    } else if (a == "--driver") {
      if (i + 1 >= argc) throw UsageError{"--driver needs a path", ""};
      cl.driverPath = argv[++i];
    } else if (a.rfind("--driver=", 0) == 0) {
      cl.driverPath = a.substr(9);
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError{"unknown option " + a, ""};
    } else {
      words.push_back(a);
    }
  }
  if (!words.empty()) {
    cl.inv.command = words.front();
    cl.inv.args.assign(words.begin() + 1, words.end());
  }
  if (!cl.inv.command.empty() && !is_command(cl.inv.command)) {
    throw UsageError{"unknown command " + cl.inv.command, ""};
  }
  if (cl.inv.list && cl.inv.command != "pages") throw UsageError{"--list belongs to pages", cl.inv.command};
  return cl;
}

int dispatch(const DriverTable &driver, const Invocation &inv) {
  if (inv.command == "pages") return run_pages(driver, inv);
  if (inv.command == "tags") return run_tags(driver, inv);
  if (inv.command == "strips") return run_strips(driver, inv);
  if (inv.command == "formats") return run_formats(driver, inv);
  return run_dump(driver, inv);
}

int run(int argc, char **argv) {
  CommandLine cl = parse(argc, argv);
  if (cl.help) {
    std::fputs(usage(cl.inv.command).c_str(), stdout);
    return 0;
  }
  if (cl.inv.command.empty()) throw UsageError{"no command given", ""};
  DriverTable driver = load_driver(cl.driverPath);
  return dispatch(driver, cl.inv);
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return run(argc, argv);
  } catch (const ToolError &e) {
    std::fflush(stdout);
    std::fprintf(stderr, "zemtiff: %s: error %d: %s\n", e.context.c_str(), e.code, error_text(e.code));
    return 1;
  } catch (const HostError &e) {
    std::fflush(stdout);
    std::fprintf(stderr, "zemtiff: %s\n", e.message.c_str());
    return 1;
  } catch (const UsageError &e) {
    std::fprintf(stderr, "zemtiff: %s\n%s", e.message.c_str(), usage(e.command).c_str());
    return 2;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zemtiff: %s\n", e.what());
    return 1;
  }
}
