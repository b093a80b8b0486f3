// Modules over the Win32 loader. A suite module ("ZEMTIFFN.DLL", "zemramn")
// is only ever loaded by the full path of its file in the driver's own
// directory: a bare name would let the current directory or any directory
// on PATH supply the code. LOAD_WITH_ALTERED_SEARCH_PATH makes the module's
// own imports come from its folder too.
#include "platform/modules.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string_view>

#include "platform/win32/file_paths.h"
#include "platform/win32/module_file_name.h"
#include "platform/win32/suite_imports.h"

namespace platform {
namespace {

std::string hidden_module;             // a module_key; empty: nothing hidden
std::string suite_directory_override;  // with a trailing separator; empty: the driver's own
std::atomic<uint64_t> module_loads{0};

constexpr std::string_view kLibrarySuffix = ".dll";
constexpr std::string_view kSuiteModules[] = {"zemtiffn.dll", "zemramn.dll", "zemlocn.dll"};
constexpr DWORD kQuietErrors = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;

// The loader's own rule: a file name without an extension is a ".dll".
std::string module_file(const std::string &name) {
  const size_t separator = name.find_last_of("\\/");
  std::string file = separator == std::string::npos ? name : name.substr(separator + 1);
  if (file.find('.') == std::string::npos) file += kLibrarySuffix;
  return file;
}

// The form in which a requested name and a hidden one are compared: the
// loader compares file names without regard to case.
std::string module_key(const std::string &name) {
  std::string key = module_file(name);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](char letter) { return letter >= 'A' && letter <= 'Z' ? char(letter - 'A' + 'a') : letter; });
  return key;
}

bool is_hidden(const std::string &key) { return !hidden_module.empty() && key == hidden_module; }

bool has_directory(const std::string &name) { return name.find_first_of("\\/") != std::string::npos; }

Module *as_module(HMODULE handle) { return reinterpret_cast<Module *>(handle); }
HMODULE as_handle(Module *module) { return reinterpret_cast<HMODULE>(module); }

// SetThreadErrorMode leaves the other threads of the host as they are; a
// system without it has only the process-wide SetErrorMode.
class QuietErrors {
 public:
  QuietErrors() {
    using SetThreadErrorModeFn = BOOL(WINAPI *)(DWORD, LPDWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    void *entry = kernel == nullptr ? nullptr : reinterpret_cast<void *>(GetProcAddress(kernel, "SetThreadErrorMode"));
    setThreadMode_ = reinterpret_cast<SetThreadErrorModeFn>(entry);
    if (setThreadMode_ == nullptr || !setThreadMode_(kQuietErrors, &previous_)) {
      setThreadMode_ = nullptr;
      previous_ = SetErrorMode(kQuietErrors);
    }
  }
  ~QuietErrors() {
    if (setThreadMode_ != nullptr) {
      setThreadMode_(previous_, nullptr);
    } else {
      SetErrorMode(previous_);
    }
  }
  QuietErrors(const QuietErrors &) = delete;
  QuietErrors &operator=(const QuietErrors &) = delete;

 private:
  BOOL(WINAPI *setThreadMode_)(DWORD, LPDWORD) = nullptr;
  DWORD previous_ = 0;
};

Module *load_full_path(const std::wstring &path) {
  if (path.empty()) return nullptr;
  QuietErrors quiet;
  return as_module(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

std::string driver_directory() { return win32::utf8_path(win32::own_folder()); }

// The file `name` names in the driver's directory, or "" when that is
// unknown.
std::string beside_driver(const std::string &name) {
  std::string path = suite_directory_override.empty() ? driver_directory() : suite_directory_override;
  return path.empty() ? path : path + module_file(name);
}

}  // namespace

namespace win32 {

std::wstring own_folder() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&own_folder), &self)) {
    return {};
  }
  const std::wstring path = module_file_name(self);
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring{} : path.substr(0, separator + 1);
}

void *load_suite_library(const std::string &file) {
  std::wstring name;
  if (!wide_path(module_file(file), &name)) return nullptr;
  HMODULE handle = nullptr;
  if (GetModuleHandleExW(0, name.c_str(), &handle)) return handle;
  const std::wstring folder = own_folder();
  return folder.empty() ? nullptr : as_handle(load_full_path(folder + name));
}

}  // namespace win32

// The handle carries a reference of its own, so module_free balances it. An
// import of the driver that no call has needed yet counts as loaded: the
// driver came with it before its imports were delayed, and the version check
// reads the file it comes from.
Module *module_find_loaded(const std::string &name) {
  if (is_hidden(module_key(name))) return nullptr;
  HMODULE handle = nullptr;
  std::wstring file;
  if (!win32::wide_path(module_file(name), &file)) return nullptr;
  if (GetModuleHandleExW(0, file.c_str(), &handle)) return as_module(handle);
  if (!win32::is_delayed_import(module_file(name))) return nullptr;
  return as_module(static_cast<HMODULE>(win32::load_suite_library(name)));
}

// A suite module, like any other bare name, is the file beside the driver;
// a name with a directory is that file.
Module *module_load(const std::string &name) {
  module_loads.fetch_add(1, std::memory_order_relaxed);
  if (name.empty() || is_hidden(module_key(name))) return nullptr;
  if (Module *loaded = module_find_loaded(name)) return loaded;
  if (has_directory(name)) return module_load_path(name);
  return module_load_path(beside_driver(name));
}

// A relative path names a file from the current directory, as the caller
// meant it: made full, it is never looked up on a search path.
Module *module_load_path(const std::string &path) {
  if (path.empty()) return nullptr;
  std::wstring given;
  if (!win32::wide_path(path, &given) || given.empty()) return nullptr;
  const DWORD room = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (room == 0) return nullptr;
  std::wstring full(room, L'\0');
  const DWORD length = GetFullPathNameW(given.c_str(), room, full.data(), nullptr);
  if (length == 0 || length >= room) return nullptr;
  full.resize(length);
  return load_full_path(full);
}

void *module_entry(Module *module, const char *entry) {
  if (module == nullptr || entry == nullptr) return nullptr;
  return reinterpret_cast<void *>(GetProcAddress(as_handle(module), entry));
}

void module_free(Module *module) {
  if (module != nullptr) FreeLibrary(as_handle(module));
}

std::string module_file_path(Module *module) {
  if (module == nullptr) return {};
  return win32::utf8_path(win32::module_file_name(as_handle(module)));
}

void hide_module_for_tests(const std::string &name) { hidden_module = name.empty() ? std::string{} : module_key(name); }

void set_suite_directory_for_tests(const std::string &directory) {
  suite_directory_override = directory;
  if (!directory.empty() && directory.back() != '\\' && directory.back() != '/') suite_directory_override += '\\';
}

uint64_t module_loads_for_tests() { return module_loads.load(std::memory_order_relaxed); }

}  // namespace platform
