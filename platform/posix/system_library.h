// System libraries that most runs never call, opened at their first use
// instead of at every start: each one named on a program's link line is
// mapped and relocated before main, whether a run needs it or not. A library
// is opened by its soname (the ABI its header describes) from the loader's
// usual places, and its entries are found by name.
#pragma once

#include <string>

namespace platform::system_library {

// The library, or null when it cannot be loaded.
void *open(const std::string &soname);
// Undoes one open; null is ignored.
void close(void *library);
// The entry `name` of an opened library, or null.
void *entry(void *library, const char *name);

// Fills `*found` with the entry `name`, of the type its header declares;
// false when the library lacks it.
template <typename Entry>
bool find(void *library, const char *name, Entry *found) {
  *found = reinterpret_cast<Entry>(entry(library, name));
  return *found != nullptr;
}

}  // namespace platform::system_library
