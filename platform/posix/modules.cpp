// Modules over dlopen. A suite module is named as on Windows ("ZEMTIFFN.DLL",
// "zemramn") and is only ever taken from the driver's own directory: looking it
// up on a search path would let any directory on that path supply the code.
#include "platform/modules.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>
#include <string_view>

namespace platform {
namespace {

std::string hidden_module;             // normalised name; empty: nothing hidden
std::string suite_directory_override;  // with a trailing slash; empty: the driver's own
std::atomic<uint64_t> module_loads{0};

constexpr std::string_view kWindowsSuffix = ".dll";
constexpr std::string_view kLibraryPrefix = "lib";
constexpr std::string_view kLibrarySuffix = ".so";

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char letter) { return char(std::tolower(letter)); });
  return text;
}

std::string base_name(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "ZEMTIFFN.DLL", "zemtiffn", "libzemtiffn.so.51" all become "libzemtiffn":
// the form in which a loaded module and a requested name are compared.
std::string module_key(const std::string &name) {
  std::string key = lower(base_name(name));
  if (key.ends_with(kWindowsSuffix)) key.resize(key.size() - kWindowsSuffix.size());
  if (size_t suffix = key.find(kLibrarySuffix); suffix != std::string::npos) key.resize(suffix);
  if (!key.starts_with(kLibraryPrefix)) key = std::string(kLibraryPrefix) + key;
  return key;
}

bool is_suite_module(const std::string &key) {
  return key == "libzemtiffn" || key == "libzemramn" || key == "libzemlocn";
}

bool is_hidden(const std::string &key) { return !hidden_module.empty() && key == hidden_module; }

std::string real_path(const char *path) {
  char buffer[PATH_MAX];
  if (path == nullptr || *path == '\0' || realpath(path, buffer) == nullptr) return {};
  return buffer;
}

// The directory of the library (or, linked statically, the program) holding
// this code, with a trailing slash.
std::string driver_directory() {
  Dl_info info{};
  std::string path;
  if (dladdr(reinterpret_cast<void *>(&driver_directory), &info) != 0) path = real_path(info.dli_fname);
  if (path.empty()) path = real_path("/proc/self/exe");
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

// The library file of a suite module, or "" when the driver's directory is
// unknown.
std::string suite_module_path(const std::string &key) {
  std::string path = suite_directory_override.empty() ? driver_directory() : suite_directory_override;
  if (path.empty()) return path;
  path += key;
  path += kLibrarySuffix;
  return path;
}

struct LoadedSearch {
  const std::string *key;
  std::string path;
};

int visit_loaded(dl_phdr_info *info, size_t, void *data) {
  auto *search = static_cast<LoadedSearch *>(data);
  if (info->dlpi_name == nullptr || *info->dlpi_name == '\0') return 0;  // the program itself
  if (module_key(info->dlpi_name) != *search->key) return 0;
  search->path = info->dlpi_name;
  return 1;
}

Module *as_module(void *handle) { return static_cast<Module *>(handle); }

}  // namespace

Module *module_find_loaded(const std::string &name) {
  std::string key = module_key(name);
  if (is_hidden(key)) return nullptr;
  LoadedSearch search{&key, {}};
  dl_iterate_phdr(visit_loaded, &search);
  if (search.path.empty()) return nullptr;
  // The handle carries a reference of its own, so module_free balances it.
  return as_module(dlopen(search.path.c_str(), RTLD_NOW | RTLD_NOLOAD));
}

Module *module_load(const std::string &name) {
  module_loads.fetch_add(1, std::memory_order_relaxed);
  std::string key = module_key(name);
  if (is_hidden(key)) return nullptr;
  if (Module *loaded = module_find_loaded(name)) return loaded;
  if (!is_suite_module(key)) return as_module(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL));
  return module_load_path(suite_module_path(key));
}

Module *module_load_path(const std::string &path) {
  if (path.empty()) return nullptr;
  return as_module(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void *module_entry(Module *module, const char *entry) {
  if (module == nullptr || entry == nullptr) return nullptr;
  return dlsym(module, entry);
}

void module_free(Module *module) {
  if (module != nullptr) dlclose(module);
}

std::string module_file_path(Module *module) {
  if (module == nullptr) return {};
  link_map *map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return {};
  if (map->l_name == nullptr || *map->l_name == '\0') return real_path("/proc/self/exe");
  std::string resolved = real_path(map->l_name);
  return resolved.empty() ? std::string(map->l_name) : resolved;
}

void hide_module_for_tests(const std::string &name) { hidden_module = name.empty() ? std::string{} : module_key(name); }

void set_suite_directory_for_tests(const std::string &directory) {
  suite_directory_override = directory;
  if (!directory.empty() && directory.back() != '/') suite_directory_override += '/';
}

uint64_t module_loads_for_tests() { return module_loads.load(std::memory_order_relaxed); }

}  // namespace platform
