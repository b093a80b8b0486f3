// Modules service: shared libraries found, loaded and asked for entries at run
// time. Suite modules are named as on Windows ("ZEMTIFFN.DLL", "zemramn") and
// mapped to the library files of this platform (libzemtiffn.so on POSIX,
// zemtiffn.dll on Windows); a suite module is loaded from the directory of
// the driver itself. Paths are UTF-8 on Windows (platform/text.h).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct Module;  // opaque; null when not found

// Loads a module without error dialogs; null when it cannot be loaded. A
// suite module is taken from the driver's own directory by its full path,
// or one already loaded is taken; no search path is ever looked at.
Module *module_load(const std::string &name);
// Loads a library file by its path (hosts loading the driver); on Windows a
// relative path names a file from the current directory, never one found on
// a search path.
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
// Test seam: suite modules are loaded from `directory` in place of the
// driver's own directory, as if the driver lay there. Empty restores it.
void set_suite_directory_for_tests(const std::string &directory);
// Test seam: the calls of module_load the process has made so far.
uint64_t module_loads_for_tests();

}  // namespace platform
