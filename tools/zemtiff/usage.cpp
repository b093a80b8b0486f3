/*
 * Keeps the help of the command line as string constants and looks it up by command name. One
 * table pairs each command with its full help, and a separate text covers the tool as a whole. All
 * four functions walk that table: one returns the full help, one cuts it down to its first line,
 * one tells whether a name is in it, and one lists the names. A row added to the table is
 * therefore known to all of them at once, while the overall text has to be edited by hand. Nothing
 * here changes at run time, and callers receive their own copies of the strings.
 */
#include "tools/zemtiff/usage.h"

namespace zemtiff {
namespace {

// One row of the table. Both pointers refer to string literals, so rows need no cleanup and the
// table can be constexpr. Neither may be null: the name is compared with a std::string and the
// text is turned into one.
struct CommandHelp {
  // Compared exactly, in lower case as written here; "Info" does not find "info". Names must be
  // unique, since the lookup stops at the first match and a second row of the same name would
  // never be shown.
  const char *name;
  // Must begin with the complete synopsis on a single line ended by a newline, because usage_line
  // cuts there: a synopsis wrapped over two lines would lose its second half in error messages.
  // The text also ends with a newline, so it can be printed as it is. Figures in it are typed by
  // hand and follow no constant: the 400 runs in the help of layout have to be changed together
  // with kSvgMaxBands in svg_map.h.
  const char *text;  // the usage line first
};

// Each line of the overall list below names one entry.
constexpr CommandHelp kCommands[] = {
    {"info",
     "usage: zemtiff info FILE [--json]\n"
     "  The byte order, file size and page count, and per page: width, length,\n"
     "  samples and bits, compression and photometric (code and name), strips or\n"
     "  tiles and their count, data bytes, directory offset; then the bytes no\n"
     "  page reaches (dead space; alignment padding left out).\n"
     "  --json   one JSON document: file, byte_order, size, page_count,\n"
     "           pages[{page, width, length, samples, bits, compression{code,name},\n"
     "           photometric{code,name}, layout, pieces, data_bytes, ifd_offset}],\n"
     "           dead_bytes\n"},
    {"tags",
     "usage: zemtiff tags FILE [PAGES] [--raw] [--json]\n"
     "  The tags of PAGES (default all) as the driver reads them: id, TIFF name,\n"
     "  type, count and values; rationals also as decimals, known codes with their\n"
     "  names. Long arrays are cut short (\"... (N more)\"); data the driver leaves\n"
     "  in the file are shown by their offset.\n"
     "  PAGES    3, 2-5, 1,3,7-9 or all; pages count from 1\n"
     "  --raw    the directory exactly as the file has it, read without the driver:\n"
     "           every entry in file order (duplicates and unsorted ones too), field\n"
     "           types as stored (UNDEFINED stays UNDEFINED), the offset of values\n"
     "           kept outside the entry as [at N], the directory's offset and link\n"
     "  --json   [{page, tags[{id, name, type, count, values}]}]; with --raw also\n"
     "           ifd_offset, entry_count, next_ifd and per entry type_code,\n"
     "           entry_offset, value_offset\n"},
    {"strips",
     "usage: zemtiff strips FILE PAGE [--json]\n"
     "  Lists the offset and byte count of each strip (or tile) of PAGE.\n"
     "  --json   {page, layout, pieces[{index, offset, bytes}]}\n"},
    {"dump",
     "usage: zemtiff dump FILE PAGE [OUT|-] [--damaged]\n"
     "  Writes the data of PAGE as stored (still compressed), as the driver\n"
     "  delivers them, to OUT or with - or no OUT to standard output. A file OUT\n"
     "  takes its name only once it is complete and flushed; a device or a FIFO\n"
     "  is written into; OUT must not be FILE. A page whose data run past the\n"
     "  end of the file is refused; --damaged writes the bytes the file holds.\n"},
    {"check",
     "usage: zemtiff check FILE [--json]\n"
     "  Checks the structure: chains that loop, links into data or out of the\n"
     "  file, directories cut short, entries unsorted or twice, values or strips\n"
     "  outside the file, strips overlapping each other or a directory, strip\n"
     "  arrays of different lengths. Each finding with its page and offset.\n"
     "  Exit status 1 when there is a finding.\n"
     "  --json   {file, sound, pages, findings[{kind, page, offset, message}]}\n"},
    {"layout",
     "usage: zemtiff layout FILE [--svg OUT]\n"
     "  A map of the file in offset order: the header, each directory, each value\n"
     "  block, each strip or tile, each gap between them; then the totals. A gap\n"
     "  that puts the next block on a boundary of 2 to 16 bytes is padding; any\n"
     "  other is dead space (zeros when all its bytes are zero).\n"
     "  --svg OUT   draws the map as an SVG picture instead: the whole file as a\n"
     "              bar to scale, a legend with each kind's total, then one band\n"
     "              per run of like regions (at most 400, then a count of the\n"
     "              rest), coloured by kind, dead space in red, padding in grey\n"},
    {"pages",
     "usage: zemtiff pages FILE [--list] [--raw]\n"
     "  Prints the number of pages of FILE. With --list, one line per page:\n"
     "  size, samples and bits, compression, and the number of strips or tiles;\n"
     "  --raw opens the pages raw (the driver's mode 8).\n"},
    {"set",
     "usage: zemtiff set FILE PAGES TAG VALUE... [--type TYPE] [--wait SECONDS]\n"
     "  Changes one tag of each of PAGES in place, all in one commit; the pages'\n"
     "  data and other tags stay.\n"
     "  TAG is a number (decimal or 0x hex) or a TIFF name (ImageDescription).\n"
     "  VALUEs are read by the tag's type: ASCII joins them with spaces; integers\n"
     "  in the type's range; RATIONAL as N/D or a decimal; FLOAT and DOUBLE as\n"
     "  decimals; Orientation in TIFF's numbering. StripOffsets, StripByteCounts\n"
     "  and the tile arrays are the driver's to place and cannot be set.\n"
     "  --type TYPE   BYTE, ASCII, SHORT, LONG, RATIONAL, SBYTE, SSHORT, SLONG,\n"
     "                SRATIONAL, FLOAT or DOUBLE: for a tag the page lacks, or\n"
     "                to store the tag with another type\n"
     "  --wait SECONDS   wait that long for another process's edit of FILE\n"
     "  Every other entry of a page stays as it was, XPosition, YPosition and\n"
     "  entries below NewSubfileType (254) or of type 0 included.\n"},
    {"unset",
     "usage: zemtiff unset FILE PAGES TAG [--wait SECONDS]\n"
     "  Removes one tag of each of PAGES in place, all in one commit (a page\n"
     "  without the tag leaves every page as it was); TAG and --wait as for\n"
     "  set. The driver may then\n"
     "  leave out default values that follow it: FillOrder 1, T4Options 0.\n"
     "  Every other entry stays as it was.\n"},
    {"extract",
     "usage: zemtiff extract FILE PAGES OUT [--damaged]\n"
     "  Writes a new document OUT of PAGES of FILE, in the order given, data and\n"
     "  tags copied as stored by the driver's rewrite, without dead space. OUT\n"
     "  is written under a temporary name beside it and renamed into place (a\n"
     "  device or a FIFO is written into, - is standard output); it must not be\n"
     "  FILE. A page may be named once.\n"
     "  Every entry of a page is kept, and what its tags point at is copied\n"
     "  with it: Exif, GPS and interoperability directories, SubIFDs with their\n"
     "  own data, old-style JPEG tables and streams. A page whose directories\n"
     "  loop, or whose blocks lie outside the file, is refused with the tag\n"
     "  named, and nothing is written.\n"
     "  --damaged   copy a damaged page (one whose directory describes more than\n"
     "              the file holds) as the file holds it; without it such a page\n"
     "              is refused and nothing is written\n"},
    {"split",
     "usage: zemtiff split FILE PREFIX [--damaged]\n"
     "  Writes one document per page: PREFIX0001.tif, PREFIX0002.tif and on,\n"
     "  each as extract writes it. All are made before the first is put in\n"
     "  place: when one fails, none of them stays. --damaged as for extract.\n"},
    {"concat",
     "usage: zemtiff concat OUT INPUT[:PAGES]... [--damaged]\n"
     "  Writes a new document OUT of the pages of the INPUTs, in order (all\n"
     "  pages of an INPUT without :PAGES), each page's tags and data copied as\n"
     "  stored. OUT is written under a temporary name and renamed into place (a\n"
     "  device or a FIFO is written into, - is standard output); it must not be\n"
     "  an INPUT. Each page keeps every entry it had, nothing settled or\n"
     "  dropped, and what its tags point at is copied with it, in OUT's byte\n"
     "  order: Exif, GPS and interoperability directories, SubIFDs with their\n"
     "  own data, old-style JPEG tables and streams. A page whose directories\n"
     "  loop, or whose blocks lie outside the file, is refused with the tag\n"
     "  named, and nothing is written. --damaged as for extract.\n"},
    {"insert",
     "usage: zemtiff insert FILE AT INPUT[:PAGES] [--wait SECONDS] [--damaged]\n"
     "  Inserts the pages of INPUT (all, or PAGES) before page AT of FILE, in\n"
     "  place and in one commit; AT one past the last page appends. Pages are\n"
     "  copied as concat copies them; FILE's own pages are not touched.\n"
     "  --damaged   copy a damaged page (one whose directory describes more than\n"
     "              the file holds) as the file holds it; without it such a page\n"
     "              is refused and nothing is written\n"},
    {"move",
     "usage: zemtiff move FILE PAGES DEST [--wait SECONDS]\n"
     "  Moves PAGES, in the order given, right before page DEST (as numbered\n"
     "  before the move; one past the last page moves them to the end), in\n"
     "  place and in one commit: only directories and their links are written.\n"},
    {"delete",
     "usage: zemtiff delete FILE PAGES [--compact | --wipe] [--wait SECONDS] [--damaged]\n"
     "  Deletes PAGES in place by relinking, in one commit; their directories\n"
     "  and data stay in the file as dead space. A document keeps at least one\n"
     "  page.\n"
     "  --wipe      once the delete is made, every byte only the deleted pages\n"
     "              used is overwritten with zeros and flushed (what another\n"
     "              page shares stays)\n"
     "  --compact   the driver then rewrites the document without them, and the\n"
     "              rewritten file takes the place of the old one in one step;\n"
     "              through a link, the file it names; a file with other names\n"
     "              (hard links) is refused; --damaged as for extract\n"},
    {"compact",
     "usage: zemtiff compact FILE [--wait SECONDS] [--damaged]\n"
     "  Rewrites FILE without dead space (the driver's rewrite) and puts the\n"
     "  result in its place in one step; prints the size before and after.\n"
     "  Through a link, the file it names is rewritten; a file with other names\n"
     "  (hard links) is refused, as they would keep the old pages. When another\n"
     "  process edits FILE meanwhile, FILE stays as that process leaves it and\n"
     "  compact fails; --wait SECONDS waits that long for its edit to end.\n"
     "  Pages are copied as extract copies them. --damaged as for extract.\n"},
    {"wipe",
     "usage: zemtiff wipe FILE [--wait SECONDS]\n"
     "  Overwrites with zeros, in place, every byte of FILE that no page uses\n"
     "  (the dead space deleted pages left, and what a wipe cut short left\n"
     "  behind), flushes it and prints how many bytes it zeroed. Bytes reached\n"
     "  only through an offset in a tag the driver does not know count as\n"
     "  unused. The pages stay as they are; layout shows the space as zeros.\n"},
    {"formats",
     "usage: zemtiff formats\n"
     "  Prints the driver's format catalogue: each format with its id and file\n"
     "  pattern, its pixel types, and for each compression of a pixel type the\n"
     "  tags a page of that kind starts with.\n"},
};

// Stands apart from the table above, so a new, renamed or removed command needs a change in both
// places. The command list here gives shortened forms: pages is shown without --raw, and set
// without --type and --wait, which only their own help mentions. The order differs as well, with
// formats next to the reading commands here and last in the table. Options that belong to the tool
// and not to one command, and the meaning of the exit statuses, are described only in this text.
constexpr const char *kOverall =
    "usage: zemtiff [--driver PATH] COMMAND ARGS...\n"
    "       zemtiff COMMAND --help\n"
    "Reads and edits TIFF documents through the ZEMTIFF driver, as an imaging\n"
    "host does. The reading commands open the file for reading only.\n"
    "\n"
    "commands:\n"
    "  info FILE [--json]                 the document and each page at a glance\n"
    "  tags FILE [PAGES] [--raw] [--json] the tags of pages\n"
    "  strips FILE PAGE [--json]          where the strips or tiles of a page lie\n"
    "  dump FILE PAGE [OUT|-]             the data of a page, as stored\n"
    "  check FILE [--json]                the structure, finding by finding\n"
    "  layout FILE [--svg OUT]            a map of the file, dead space included\n"
    "  pages FILE [--list]                the number of pages\n"
    "  formats                            the formats, pixel types and compressions the driver writes\n"
    "  set FILE PAGES TAG VALUE...        change one tag in place\n"
    "  unset FILE PAGES TAG               remove one tag in place\n"
    "  extract FILE PAGES OUT             a new document of some pages\n"
    "  split FILE PREFIX                  one document per page, PREFIX0001.tif ...\n"
    "  concat OUT INPUT[:PAGES]...        one document of the pages of several\n"
    "  insert FILE AT INPUT[:PAGES]       pages of another document, in place\n"
    "  move FILE PAGES DEST               pages moved in place\n"
    "  delete FILE PAGES [--compact|--wipe]  pages deleted in place\n"
    "  compact FILE                       the document without dead space\n"
    "  wipe FILE                          the dead space overwritten with zeros\n"
    "\n"
    "PAGES is a page, a range or a list: 3, 2-5, 1,3,7-9 or all; pages count from 1.\n"
    "\n"
    "options:\n"
    "  --driver PATH   the driver library to load; by default $ZEM_DRIVER_LIB,\n"
    "                  else libzemiftif.so next to zemtiff or in ../lib\n"
    "                  (zemiftif.dll next to zemtiff.exe on Windows)\n"
    "  --quiet, -q     no progress on standard error (compact, concat, split,\n"
    "                  extract and insert show it only on a terminal)\n"
    "  --version       the tool's version and the driver's\n"
    "  --help, -h      this text, or a command's help\n"
    "  --              ends the options: every later word is an argument\n"
    "\n"
    "Exit status: 0 on success; 1 when the driver reports an error (its code and\n"
    "meaning are printed), check finds a problem or an output cannot be written;\n"
    "2 for a command line that cannot be run. Damage to a file (a chain that loops\n"
    "or is cut, data past its end) is a warning on standard error; a copy of a\n"
    "damaged page fails unless --damaged asks for what the file holds.\n";

}  // namespace

// Full help for a command, ready to print with its line breaks. An empty name is the way to ask
// for the overall text. The result does not show whether the name was found, so a caller that must
// tell a mistyped command from a request for general help has to ask is_command.
std::string usage(const std::string &command) {
  // A linear search is enough for a table this small, and it leaves the rows free to stand in
  // reading order instead of sorted by name.
  for (const CommandHelp &c : kCommands) {
    // The std::string on the left makes this a comparison of characters; two plain pointers would
    // compare addresses. The literal is copied into the returned string.
    if (command == c.name) return c.text;
  }
  // Reached for the empty name and for any word that is no command, so the function has an answer
  // for every input and never returns an empty string.
  return kOverall;
}

// The short form for error messages, where the full help would push the message itself off the
// screen. Every result is one line that ends in a newline, so the caller adds none.
std::string usage_line(const std::string &command) {
  // For an unknown name this is the overall text, which must not be cut like a command's help: its
  // first line alone would not say how to find the commands. The test below keeps the two cases
  // apart.
  const std::string text = usage(command);
  // The + 1 keeps the newline in the result: for "strips" it is "usage: zemtiff strips FILE PAGE
  // [--json]" and the line break. A text with no newline at all would make find return npos, the
  // sum wrap round to 0 and the result empty, which is why each entry in the table needs its line
  // break after the synopsis.
  if (is_command(command)) return text.substr(0, text.find('\n') + 1);
  // Written out instead of taken from kOverall, because it adds the hint to --help. If the general
  // synopsis changes, this line and the start of kOverall have to change together.
  return "usage: zemtiff [--driver PATH] COMMAND ARGS...  (zemtiff --help lists the commands)\n";
}

// True for a name exactly as the table spells it. Options such as "--help" and the empty string
// are not in the table and give false, so usage_line answers them with the general line.
bool is_command(const std::string &name) {
  for (const CommandHelp &c : kCommands) {
    if (name == c.name) return true;
  }
  return false;
}

// The names in table order, which is neither alphabetical nor quite the order of the overall list.
// Every row is included, so a command cannot be in the table and stay hidden from whoever uses
// this list.
std::vector<std::string> command_names() {
  std::vector<std::string> out;
  // Each name is copied into a std::string, so the caller may sort or change the list without
  // touching the table.
  for (const CommandHelp &c : kCommands) out.push_back(c.name);
  return out;
}

}  // namespace zemtiff
