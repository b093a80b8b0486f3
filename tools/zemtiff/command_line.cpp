#include "tools/zemtiff/command_line.h"

#include <CLI/CLI.hpp>
#include <vector>

#include "tools/zemtiff/tool_error.h"
#include "tools/zemtiff/usage.h"

namespace zemtiff {
namespace {

struct Options {
  CLI::App *app;
  Invocation &inv;
  Options &file() {
    app->add_option("FILE", inv.file, "the TIFF document")->required();
    return *this;
  }
  Options &page() {
    app->add_option("PAGE", inv.pages, "a page number from 1")->required();
    return *this;
  }
  // An edit waits this long for another process's edit of the document.
  Options &wait() {
    app->add_option("--wait", inv.wait, "seconds to wait for another process's edit")->check(CLI::NonNegativeNumber);
    return *this;
  }
  Options &pages() {
    app->add_option("PAGES", inv.pages)->required();
    return *this;
  }
  Options &json() {
    app->add_flag("--json", inv.json, "one JSON document on standard output");
    return *this;
  }
  // A copy of a damaged page takes what the file holds only when asked to.
  Options &damaged() {
    app->add_flag("--damaged", inv.damaged, "copy damaged pages as the file holds them");
    return *this;
  }
};

// Each command's arguments and options; help texts live in usage.cpp.
struct CommandArguments {
  const char *name;
  void (*add)(Options);
};

constexpr CommandArguments kCommandArguments[] = {
    {"info", [](Options o) { o.file().json(); }},
    {"tags",
     [](Options o) {
       o.file().json();
       // Given or not is told apart from given empty, which is no page set.
       o.app->add_option("PAGES", o.inv.pages)->default_str("all")->default_val("all");
       o.app->add_flag("--raw", o.inv.raw);
     }},
    {"strips", [](Options o) { o.file().page().json(); }},
    {"dump", [](Options o) { o.file().page().damaged().app->add_option("OUT", o.inv.out); }},
    {"check", [](Options o) { o.file().json(); }},
    {"layout", [](Options o) { o.file().app->add_option("--svg", o.inv.svg); }},
    {"pages",
     [](Options o) {
       o.file();
       o.app->add_flag("-l,--list", o.inv.list);
       o.app->add_flag("--raw", o.inv.raw);
     }},
    {"formats", [](Options) {}},
    {"set",
     [](Options o) {
       o.file().pages().wait();
       o.app->add_option("TAG", o.inv.tag)->required();
       o.app->add_option("VALUE", o.inv.values)->required();
       o.app->add_option("--type", o.inv.type);
     }},
    {"unset", [](Options o) { o.file().pages().wait().app->add_option("TAG", o.inv.tag)->required(); }},
    {"extract",
     [](Options o) {
       o.file().damaged();
       o.app->add_option("PAGES", o.inv.pages)->required();
       o.app->add_option("OUT", o.inv.out)->required();
     }},
    {"split", [](Options o) { o.file().damaged().app->add_option("PREFIX", o.inv.out)->required(); }},
    {"concat",
     [](Options o) {
       o.damaged();
       o.app->add_option("OUT", o.inv.out)->required();
       o.app->add_option("INPUT", o.inv.inputs)->required();
     }},
    {"insert",
     [](Options o) {
       o.file().wait().damaged();
       o.app->add_option("AT", o.inv.dest)->required();
       o.app->add_option("INPUT", o.inv.inputs)->required()->expected(1);
     }},
    {"move", [](Options o) { o.file().pages().wait().app->add_option("DEST", o.inv.dest)->required(); }},
    {"delete",
     [](Options o) {
       o.file().pages().wait().damaged();
       o.app->add_flag("--compact", o.inv.compact);
       o.app->add_flag("--wipe", o.inv.wipe);
     }},
    {"compact", [](Options o) { o.file().wait().damaged(); }},
    {"wipe", [](Options o) { o.file().wait(); }},
};

// The subcommand of `name` alone, or none when it names no command: CLI11
// builds every option it is given, and the other commands' options would
// cost each run more than the command itself takes on a small document.
void add_command(CLI::App &app, Invocation &inv, const std::string &name) {
  for (const CommandArguments &command : kCommandArguments) {
    if (name != command.name) continue;
    CLI::App *sub = app.add_subcommand(command.name);
    sub->set_help_flag();
    sub->allow_extras();
    // The host's own options (--quiet, --driver) may follow the command too.
    sub->fallthrough();
    command.add(Options{sub, inv});
    return;
  }
}

// --help and --version win over everything else on the line, as users
// expect, even over missing arguments.
void find_help(int argc, char **argv, CommandLine &cl) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") break;
    // These options take the next word as their value, so it is skipped: in `--svg --help` the
    // second word is a file name and not a call for help. A new option with a value has to be
    // added here too.
    if (a == "--driver" || a == "--svg" || a == "--type") {
      ++i;
    } else if (a == "--help" || a == "-h") {
      cl.help = true;
    } else if (a == "--version") {
      cl.version = true;
    } else if (cl.inv.command.empty() && !a.empty() && a[0] != '-' && is_command(a)) {
      cl.inv.command = a;
    }
  }
}

// Needs at least one extra and reports the first only. A lone "-" is not taken for an option,
// hence the size test.
[[noreturn]] void unexpected(const std::vector<std::string> &extras, const std::string &command) {
  const std::string &first = extras.front();
  if (first.size() > 1 && first[0] == '-') throw UsageError{"unknown option " + first, command};
  if (command.empty()) throw UsageError{"unknown command " + first, ""};
  throw UsageError{"too many arguments: " + first, command};
}

}  // namespace

CommandLine parse_command_line(int argc, char **argv) {
  CommandLine cl;
  find_help(argc, argv, cl);
  if (cl.help || cl.version) return cl;
  CLI::App app{"zemtiff"};
  // CLI11 reads "/name" as an option on Windows, where "/scans/doc.tif" is a
  // path on the current drive: options are "-x" and "--name" there too, and
  // the subcommands made below take this from the app.
  app.allow_windows_style_options(false);
  app.set_help_flag();
  app.allow_extras();
  app.add_option("--driver", cl.driverPath);
  app.add_flag("-q,--quiet", cl.inv.quiet);
  app.require_subcommand(0, 1);
  // find_help found the command as CLI11 will: the first word that names
  // one and is no option's value.
  add_command(app, cl.inv, cl.inv.command);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    throw UsageError{e.what(), cl.inv.command};
  }
  std::vector<std::string> extras = app.remaining();
  for (CLI::App *sub : app.get_subcommands()) {
    cl.inv.command = sub->get_name();
    std::vector<std::string> more = sub->remaining();
    extras.insert(extras.begin(), more.begin(), more.end());
  }
  // CLI11 hands back the `--` that ended the options among the extras.
  std::erase(extras, std::string("--"));
  if (!extras.empty()) unexpected(extras, cl.inv.command);
  if (cl.inv.command.empty()) throw UsageError{"no command given", ""};
  return cl;
}

}  // namespace zemtiff
