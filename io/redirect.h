// Module redirection by path prefix: a path that begins with a prefix of the
// redirect table is served by another module of the suite, whose own I/O
// function table receives every operation on it. The module is loaded on the
// first path with its prefix and its table kept for the rest of the process.
#pragma once

#include <cstdint>

#include "zemiftif.h"

namespace platform {
struct Module;
}

struct IOFile;

struct RedirectEntry {
  const char16_t *prefix;      // null closes the table
  const char16_t *moduleName;  // a suite module name, as the modules service takes it
  uint32_t loadFailed;         // 1 once loading failed or the table was refused; never reset
  platform::Module *module;    // loaded, or null
  const IOFns *table;          // the module's own, used in place; null: none (yet)
};

// The first entry whose prefix begins `path` (compared case-sensitively), or
// null; null also for a null path.
RedirectEntry *RedirectFind(const char16_t *path);

// The entry that serves `path` with a usable table, or null. Loads the
// module and fetches its table on the first path of the prefix; a record
// given takes the entry when there is one.
RedirectEntry *RedirectResolve(IOFile *record, const char16_t *path);

// Test seam: frees every module the table loaded and forgets what the table
// learnt, as in a fresh process. No handle of a module may be open.
void RedirectResetForTests();
