// The net service on WinINet, loaded at run time. A session is an internet
// handle (offline ones read WinINet's cache only); a resource is an open
// URL that WinINet reads, and caches, as it goes. The cache is WinINet's own.
#include "platform/net.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/win32/net_wininet.h"

namespace platform {

// Serves net calls through a table of functions that a caller gets for a loaded library. A load
// looks up WinINet's entries and publishes them as the current set, so it must come before URLs
// are combined or sessions opened. A session copies that set, and each resource opened from it
// takes the session's copy, size limit and raw internet handle. Reads and seeks check the handle's
// kind and pass to net_resource, which keeps the position.
struct NetLibrary {
  HMODULE module;
};

namespace {

constexpr const wchar_t *kAgent = L"ZemFile";
// wide() copies unit by unit, which keeps surrogate pairs intact only while both character types
// have the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "WinINet's wide strings are UTF-16");

std::atomic<bool> unavailable{false};
std::atomic<uint64_t> loads{0};

std::wstring wide(const std::u16string &text) { return std::wstring(text.begin(), text.end()); }

bool is_resource(const NetHandle *handle) { return handle != nullptr && handle->kind == NetHandle::Kind::Resource; }

// WinINet counts the buffer with its terminator: one more than the
// characters a combined URL may have.
bool combine_url(const std::u16string &base, const std::u16string &relative, size_t limit, std::u16string *combined) {
  const net_wininet::Api api = net_wininet::current_api();
  // The terminator must still fit a DWORD count, so 0xFFFFFFFE is the largest limit accepted.
  if (api.combine_url == nullptr || limit >= MAXDWORD) return false;
  try {
    std::wstring buffer(limit + 1, L'\0');
    DWORD length = static_cast<DWORD>(buffer.size());
    if (!api.combine_url(wide(base).c_str(), wide(relative).c_str(), buffer.data(), &length, 0)) return false;
    // On success the length leaves out the terminator: with a limit of 10 the buffer holds 11, and
    // a URL of 10 characters passes.
    if (length > limit) return false;
    combined->assign(buffer.begin(), buffer.begin() + length);
    return true;
  } catch (...) {
    return false;
  }
}

NetHandle *open_session(bool offline, uint64_t max_bytes) {
  const net_wininet::Api api = net_wininet::current_api();
  if (api.open == nullptr) return nullptr;
  HINTERNET internet =
      api.open(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, offline ? INTERNET_FLAG_OFFLINE : 0);
  if (internet == nullptr) return nullptr;
  NetHandle *session = new (std::nothrow) NetHandle(NetHandle::Kind::Session, api);
  if (session == nullptr) {
    // No NetHandle owns the internet handle yet, so it is closed here or it would leak.
    api.close_handle(internet);
    return nullptr;
  }
  session->internet = internet;
  session->max_bytes = max_bytes;
  return session;
}

NetHandle *open_url(NetHandle *session, const std::u16string &url) {
  if (session == nullptr || session->kind != NetHandle::Kind::Session) return nullptr;
  std::unique_ptr<NetHandle> resource;
  try {
    resource = std::make_unique<NetHandle>(NetHandle::Kind::Resource, session->api);
    resource->url = wide(url);
  } catch (...) {
    return nullptr;
  }
  resource->max_bytes = session->max_bytes;
  // Borrowed, not owned: a backward seek may open the URL again through it, so the session must
  // outlive such seeks.
  resource->session = session->internet;
  resource->internet = net_resource::open(resource->api, resource->session, resource->url);
  // On failure the unique_ptr frees the struct, which has no internet handle to close.
  return resource->internet != nullptr ? resource.release() : nullptr;
}

bool read_resource(NetHandle *resource, void *buffer, uint32_t count, uint32_t *got) {
  *got = 0;
  return is_resource(resource) && net_resource::read(*resource, buffer, count, got);
}

constexpr uint32_t kSeekFailed = 0xFFFFFFFFu;

uint32_t seek_resource(NetHandle *resource, int32_t distance, int32_t method) {
  // Methods 0, 1 and 2 are FILE_BEGIN, FILE_CURRENT and FILE_END.
  if (!is_resource(resource) || method < 0 || method > 2) return kSeekFailed;
  return net_resource::seek(*resource, distance, method);
}

void close_handle(NetHandle *handle) {
  if (handle == nullptr) return;
  // The handle's own copy of the entry is used, whatever a later load has published.
  if (handle->internet != nullptr) handle->api.close_handle(handle->internet);
  delete handle;
}

constexpr NetEntries kEntries = {combine_url, open_session, open_url, read_resource, seek_resource, close_handle};

}  // namespace

NetLibrary *net_library_load() {
  // Counted before any check, so refused and failed loads count too.
  loads.fetch_add(1);
  if (unavailable.load()) return nullptr;
  net_wininet::Api api;
  HMODULE module = net_wininet::load(&api);
  if (module == nullptr) return nullptr;
  net_wininet::set_current_api(api);
  NetLibrary *library = new (std::nothrow) NetLibrary{module};
  if (library == nullptr) FreeLibrary(module);
  return library;
}

void net_library_free(NetLibrary *library) {
  if (library == nullptr) return;
  // Gives back the one loader reference that net_library_load took.
  FreeLibrary(library->module);
  delete library;
}

const NetEntries *net_entries(NetLibrary *library) { return library == nullptr ? nullptr : &kEntries; }

void make_net_unavailable_for_tests(bool value) { unavailable.store(value); }

// The names tests give are ASCII, which widens unit by unit.
void name_net_library_for_tests(const std::string &file) {
  net_wininet::set_library_name_for_tests(std::wstring(file.begin(), file.end()));
}

uint64_t net_library_loads_for_tests() { return loads.load(); }

// WinINet trusts the system's certificate store alone.
void trust_ca_file_for_tests(const std::string &) {}

}  // namespace platform
