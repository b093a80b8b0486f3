// The host's commands. Each does its one job through the driver's table and
// returns the exit status; failures are thrown (tool_error.h). The reading
// commands open the document read-only; the editing ones change it through
// the driver's edits, or write a new document under a temporary name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zemtiff/driver.h"

namespace zemtiff {

// Everything the command line said, for whichever command runs.
struct Invocation {
  std::string command;
  std::string file;                 // FILE
  std::string pages;                // PAGES or PAGE, as written
  std::string out;                  // OUT of dump ("-" or "" for standard output), extract and concat; PREFIX of split
  std::string dest;                 // DEST of move, AT of insert
  std::string tag;                  // TAG of set and unset
  std::string type;                 // --type of set
  std::vector<std::string> values;  // VALUE... of set
  std::vector<std::string> inputs;  // INPUT[:PAGES] of concat and insert
  bool compact = false;             // delete --compact
  bool wipe = false;                // delete --wipe
  bool damaged = false;             // --damaged: copies (and dump) take damaged pages as the file holds them
  double wait = 0;                  // --wait SECONDS of the editing commands: for another process's edit
  std::string svg;                  // --svg OUT of layout
  bool json = false;                // --json: one JSON document on standard output
  bool raw = false;                 // tags: the directory as the file has it; pages: pages opened raw (mode 8)
  bool list = false;                // pages: one line per page
  bool quiet = false;
};

int run_pages(const DriverTable &driver, const Invocation &inv);
int run_info(const DriverTable &driver, const Invocation &inv);
int run_tags(const DriverTable &driver, const Invocation &inv);
int run_strips(const DriverTable &driver, const Invocation &inv);
int run_dump(const DriverTable &driver, const Invocation &inv);
int run_check(const DriverTable &driver, const Invocation &inv);
int run_layout(const DriverTable &driver, const Invocation &inv);
int run_formats(const DriverTable &driver, const Invocation &inv);
int run_set(const DriverTable &driver, const Invocation &inv);
int run_unset(const DriverTable &driver, const Invocation &inv);
int run_extract(const DriverTable &driver, const Invocation &inv);
int run_split(const DriverTable &driver, const Invocation &inv);
int run_concat(const DriverTable &driver, const Invocation &inv);
int run_insert(const DriverTable &driver, const Invocation &inv);
int run_move(const DriverTable &driver, const Invocation &inv);
int run_delete(const DriverTable &driver, const Invocation &inv);
int run_compact(const DriverTable &driver, const Invocation &inv);
int run_wipe(const DriverTable &driver, const Invocation &inv);

}  // namespace zemtiff
