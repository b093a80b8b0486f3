#include "platform/posix/system_library.h"

#include <dlfcn.h>

namespace platform::system_library {

// Local: the entries are reached through tables alone, so the library's
// names never stand in for another library's.
void *open(const std::string &soname) { return dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL); }

void close(void *library) {
  if (library != nullptr) dlclose(library);
}

void *entry(void *library, const char *name) { return library == nullptr ? nullptr : dlsym(library, name); }

}  // namespace platform::system_library
