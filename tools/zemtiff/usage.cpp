#include "tools/zemtiff/usage.h"

namespace zemtiff {
namespace {

struct CommandHelp {
  const char *name;
  const char *text;
};

constexpr CommandHelp kCommands[] = {
    {"pages",
     "usage: zemtiff pages FILE [--list] [--raw]\n"
     "  Prints the number of pages of FILE. With --list, one line per page:\n"
     "  size, samples and bits, compression, and the number of strips or tiles.\n"},
    {"tags",
     "usage: zemtiff tags FILE [PAGE] [--raw]\n"
     "  Lists the tags of PAGE (default 1): id, TIFF name, type, count and values.\n"
     "  Long arrays are cut short (\"... (N more)\"); data the driver leaves in the\n"
     "  file are shown by their offset. --raw shows the tags as the file has them,\n"
     "  without the driver's repairs and derived strip information.\n"},
    {"strips",
     "usage: zemtiff strips FILE PAGE [--raw]\n"
     "  Lists the offset and byte count of each strip (or tile) of PAGE.\n"},
    {"dump",
     "usage: zemtiff dump FILE PAGE [OUT] [--raw]\n"
     "  Writes the data of PAGE, still compressed, as the driver delivers them,\n"
     "  to OUT or to standard output.\n"},
    {"formats",
     "usage: zemtiff formats\n"
     "  Prints the driver's format catalogue: each format with its id and file\n"
     "  pattern, its pixel types, and for each compression of a pixel type the\n"
     "  tags a page of that kind starts with.\n"},
};

constexpr const char *kOverall =
    "usage: zemtiff [--driver PATH] COMMAND ARGS...\n"
    "       zemtiff COMMAND --help\n"
    "Reads TIFF documents through the ZEMTIFF driver, as an imaging host does.\n"
    "The file is opened for reading only.\n"
    "\n"
    "commands:\n"
    "  pages FILE [--list]        the number of pages\n"
    "  tags FILE [PAGE]           the tags of a page\n"
    "  strips FILE PAGE           where the strips or tiles of a page lie\n"
    "  formats                    the formats, pixel types and compressions the driver writes\n"
    "  dump FILE PAGE [OUT]       the data of a page\n"
    "\n"
    "options:\n"
    "  --driver PATH   the driver library to load; by default $ZEM_DRIVER_LIB,\n"
    "                  else libzemiftif.so next to zemtiff or in ../lib\n"
    "  --raw           open pages raw: tags as the file has them\n"
    "  --help, -h      this text, or a command's usage\n"
    "\n"
    "Exit status: 0 on success, 1 when the driver reports an error (its code and\n"
    "meaning are printed), 2 for a command line that cannot be run.\n";

}  // namespace

std::string usage(const std::string &command) {
  for (const CommandHelp &c : kCommands) {
    if (command == c.name) return c.text;
  }
  return kOverall;
}

bool is_command(const std::string &name) {
  for (const CommandHelp &c : kCommands) {
    if (name == c.name) return true;
  }
  return false;
}

}  // namespace zemtiff
