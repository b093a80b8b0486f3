// Loading wininet.dll from the system folder alone, so that a file of that
// name beside the program or in the working folder is never the one loaded,
// and without the error box a missing library would raise.
#include <mutex>

#include "platform/win32/net_wininet.h"

namespace platform::net_wininet {
namespace {

constexpr const wchar_t *kLibraryName = L"wininet.dll";

std::mutex api_lock;
Api api_of_loads;
std::wstring name_override;  // a test's name in place of kLibraryName

std::wstring library_name() {
  std::lock_guard<std::mutex> hold(api_lock);
  return name_override.empty() ? std::wstring(kLibraryName) : name_override;
}

// Systems without the update that brought LOAD_LIBRARY_SEARCH_SYSTEM32
// refuse the flag; the full path of the system folder then says the same.
HMODULE load_from_system_folder() {
  const std::wstring name = library_name();
  if (HMODULE module = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return module;
  if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  std::wstring path(folder, length);
  path += L'\\';
  path += name;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <typename Entry>
bool find(HMODULE module, const char *name, Entry *entry) {
  // GetProcAddress gives every entry one type; the real one is the type of
  // the declaration in <wininet.h>.
  *entry = reinterpret_cast<Entry>(reinterpret_cast<void *>(GetProcAddress(module, name)));
  return *entry != nullptr;
}

bool find_all(HMODULE module, Api *api) {
  return find(module, "InternetCombineUrlW", &api->combine_url) && find(module, "InternetOpenW", &api->open) &&
         find(module, "InternetOpenUrlW", &api->open_url) && find(module, "InternetReadFile", &api->read_file) &&
         find(module, "InternetSetFilePointer", &api->set_file_pointer) &&
         find(module, "InternetCloseHandle", &api->close_handle) && find(module, "HttpQueryInfoW", &api->query_info);
}

}  // namespace

HMODULE load(Api *api) {
  DWORD previous = 0;
  const bool quiet = SetThreadErrorMode(GetThreadErrorMode() | SEM_NOOPENFILEERRORBOX, &previous) != FALSE;
  HMODULE module = load_from_system_folder();
  if (quiet) SetThreadErrorMode(previous, nullptr);
  Api found;
  if (module != nullptr && !find_all(module, &found)) {
    FreeLibrary(module);
    module = nullptr;
  }
  if (module != nullptr) *api = found;
  return module;
}

void set_library_name_for_tests(const std::wstring &name) {
  std::lock_guard<std::mutex> hold(api_lock);
  name_override = name;
}

Api current_api() {
  std::lock_guard<std::mutex> hold(api_lock);
  return api_of_loads;
}

void set_current_api(const Api &api) {
  std::lock_guard<std::mutex> hold(api_lock);
  api_of_loads = api;
}

}  // namespace platform::net_wininet
