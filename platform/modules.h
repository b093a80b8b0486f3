// Modules service: shared libraries found, loaded and asked for entries at run
// time. Suite modules are named as on Windows ("ZEMTIFFN.DLL", "zemramn") and
// mapped to the library files of this platform (libzemtiffn.so, libzemramn.so);
// a suite module is loaded from the directory of the driver itself.
#pragma once

#include <string>

namespace platform {

struct Module;  // opaque; null when not found

// Loads a module without error dialogs; null when it cannot be loaded.
Module *module_load(const std::string &name);
// Loads a library file by its path (hosts loading the driver).
Module *module_load_path(const std::string &path);
// A module that is already loaded in the process, or null.
Module *module_find_loaded(const std::string &name);
void *module_entry(Module *module, const char *entry);
void module_free(Module *module);
// The file path of a loaded module, or "" when unknown.
std::string module_file_path(Module *module);
// The file path of the running program, or "" when unknown (a host finds
// the driver next to itself).
std::string program_file_path();

// Test seam: when set, module_find_loaded and module_load answer null for
// `name` (case-insensitive), as if the module were absent. Empty clears it.
void hide_module_for_tests(const std::string &name);

}  // namespace platform
