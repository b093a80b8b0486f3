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

template <typename Command>
void add_editing_commands(Command &command, Invocation &inv) {
  Options set = command("set").file().pages().wait();
  set.app->add_option("TAG", inv.tag)->required();
  set.app->add_option("VALUE", inv.values)->required();
  set.app->add_option("--type", inv.type);
  command("unset").file().pages().wait().app->add_option("TAG", inv.tag)->required();
  Options extract = command("extract").file().damaged();
  extract.app->add_option("PAGES", inv.pages)->required();
  extract.app->add_option("OUT", inv.out)->required();
  command("split").file().damaged().app->add_option("PREFIX", inv.out)->required();
  Options concat = command("concat").damaged();
  concat.app->add_option("OUT", inv.out)->required();
  concat.app->add_option("INPUT", inv.inputs)->required();
  Options insert = command("insert").file().wait().damaged();
  insert.app->add_option("AT", inv.dest)->required();
  insert.app->add_option("INPUT", inv.inputs)->required()->expected(1);
  Options move = command("move").file().pages().wait();
  move.app->add_option("DEST", inv.dest)->required();
  Options del = command("delete").file().pages().wait().damaged();
  del.app->add_flag("--compact", inv.compact);
  del.app->add_flag("--wipe", inv.wipe);
  command("compact").file().wait().damaged();
  command("wipe").file().wait();
}

// Each command's arguments and options; help texts live in usage.cpp.
void add_commands(CLI::App &app, Invocation &inv) {
  auto command = [&](const char *name) {
    CLI::App *sub = app.add_subcommand(name);
    sub->set_help_flag();
    sub->allow_extras();
    // The host's own options (--quiet, --driver) may follow the command too.
    sub->fallthrough();
    return Options{sub, inv};
  };
  command("info").file().json();
  Options tags = command("tags").file().json();
  // Given or not is told apart from given empty, which is no page set.
  tags.app->add_option("PAGES", inv.pages)->default_str("all")->default_val("all");
  tags.app->add_flag("--raw", inv.raw);
  command("strips").file().page().json();
  Options dump = command("dump").file().page().damaged();
  dump.app->add_option("OUT", inv.out);
  command("check").file().json();
  command("layout").file().app->add_option("--svg", inv.svg);
  Options pages = command("pages").file();
  pages.app->add_flag("-l,--list", inv.list);
  pages.app->add_flag("--raw", inv.raw);
  command("formats");
  add_editing_commands(command, inv);
}

// --help and --version win over everything else on the line, as users
// expect, even over missing arguments.
void find_help(int argc, char **argv, CommandLine &cl) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") break;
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
  add_commands(app, cl.inv);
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
