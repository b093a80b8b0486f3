// WinINet as the net service finds it at run time: the entries it calls,
// looked up by name in a load of wininet.dll from the system folder, and
// the handles it hands out.
#pragma once

// Only the Windows build has WinINet: the POSIX build, whose layer probe
// compiles every header of platform/ together, sees nothing here.
#ifdef _WIN32

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <string>

namespace platform::net_wininet {

struct Api {
  decltype(&::InternetCombineUrlW) combine_url = nullptr;
  decltype(&::InternetOpenW) open = nullptr;
  decltype(&::InternetOpenUrlW) open_url = nullptr;
  decltype(&::InternetReadFile) read_file = nullptr;
  decltype(&::InternetSetFilePointer) set_file_pointer = nullptr;
  decltype(&::InternetCloseHandle) close_handle = nullptr;
  decltype(&::HttpQueryInfoW) query_info = nullptr;
};

// One more load of wininet.dll (the count of the system's loader) with every
// entry of `api` found in it, or null with `api` untouched: the library is
// missing, or it lacks an entry.
HMODULE load(Api *api);

// Test seam: wininet.dll is looked for under `name` in the system folder;
// empty restores it.
void set_library_name_for_tests(const std::wstring &name);

// The entries of the loads still held. A module that was freed to its last
// load and loaded again can lie elsewhere, so every load refreshes them; a
// handle keeps the copy it was made with.
Api current_api();
void set_current_api(const Api &api);

}  // namespace platform::net_wininet

namespace platform {

// A session (an internet handle) or a resource (an open URL). A resource
// keeps its session's handle and its URL, to open the URL again when it has
// to go back, and its position, which the size limit is measured against.
struct NetHandle {
  enum class Kind { Session, Resource };
  NetHandle(Kind made_as, const net_wininet::Api &entries) : kind(made_as), api(entries) {}

  Kind kind;
  net_wininet::Api api;
  HINTERNET internet = nullptr;
  uint64_t max_bytes = 0;
  HINTERNET session = nullptr;
  std::wstring url;
  uint64_t position = 0;
};

namespace net_resource {

// `url` opened through `session`: null when WinINet has no handle for it, or
// when an http or https server answered with a status outside 200-299, so a
// server's error page is never taken for the document.
HINTERNET open(const net_wininet::Api &api, HINTERNET session, const std::wstring &url);

// Reads as InternetReadFile does, up to the size limit: a read that would
// take the resource past `max_bytes` fails.
bool read(NetHandle &resource, void *buffer, uint32_t count, uint32_t *got);

// InternetSetFilePointer, and where WinINet refuses it (Wine's has none; a
// resource that bypassed the cache cannot seek either), the same seek made
// by reading forward, from a fresh open of the URL when the target lies
// behind.
uint32_t seek(NetHandle &resource, int32_t distance, int32_t method);

}  // namespace net_resource

}  // namespace platform

#endif  // _WIN32
