// The net service's library and handles. The library is libcurl (with
// libcrypto), loaded at the first URL of the process and kept; each load
// here is counted, and a test can make it unavailable as a missing library
// would be. A resource opened offline is a
// descriptor on its cache entry, so reads and seeks never touch the network;
// one opened online is complete in the cache once its open returns.
#include "platform/net.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>

#include "platform/posix/net_cache.h"
#include "platform/posix/net_library.h"
#include "platform/posix/net_transfer.h"
#include "platform/posix/net_url.h"
#include "platform/text.h"

namespace platform {

struct NetLibrary {};

struct NetHandle {
  enum class Kind { Session, Resource } kind;
  bool offline = false;
  uint64_t max_bytes = 0;
  int descriptor = -1;
};

namespace {

NetLibrary the_library;
std::atomic<bool> unavailable{false};
std::atomic<uint64_t> loads{0};

bool is_resource(const NetHandle *handle) { return handle != nullptr && handle->kind == NetHandle::Kind::Resource; }

bool combine_url(const std::u16string &base, const std::u16string &relative, size_t limit, std::u16string *combined) {
  std::string text;
  try {
    if (!net_url::combine(utf16_to_ansi(base), utf16_to_ansi(relative), &text)) return false;
    std::u16string wide = ansi_to_utf16(text);
    if (wide.size() > limit) return false;
    *combined = std::move(wide);
    return true;
  } catch (...) {
    return false;
  }
}

NetHandle *open_session(bool offline, uint64_t max_bytes) {
  return new (std::nothrow) NetHandle{NetHandle::Kind::Session, offline, max_bytes, -1};
}

int download_entry(const std::string &url, uint64_t max_bytes) {
  net_cache::Fill fill(url);
  if (!net_transfer::download(url, max_bytes, fill)) return -1;
  return fill.commit();
}

NetHandle *open_url(NetHandle *session, const std::u16string &url) {
  if (session == nullptr || session->kind != NetHandle::Kind::Session) return nullptr;
  int descriptor = -1;
  try {
    const std::string text = utf16_to_ansi(url);
    descriptor = session->offline ? net_cache::open_entry(text) : download_entry(text, session->max_bytes);
  } catch (...) {
    return nullptr;
  }
  if (descriptor < 0) return nullptr;
  // The online open brought the whole resource into the cache: reading it
  // again would only copy the entry once more, so there is nothing left to
  // read from it.
  if (!session->offline) {
    close(descriptor);
    descriptor = -1;
  }
  NetHandle *resource = new (std::nothrow) NetHandle{NetHandle::Kind::Resource, session->offline, 0, descriptor};
  if (resource == nullptr && descriptor >= 0) close(descriptor);
  return resource;
}

bool read_resource(NetHandle *resource, void *buffer, uint32_t count, uint32_t *got) {
  *got = 0;
  if (!is_resource(resource)) return false;
  if (resource->descriptor < 0) return true;
  ssize_t result = 0;
  do {
    result = read(resource->descriptor, buffer, count);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return false;
  *got = static_cast<uint32_t>(result);
  return true;
}

constexpr uint32_t kSeekFailed = 0xFFFFFFFFu;
constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};

// Positions are 32-bit, and 0xFFFFFFFF names the failure.
uint32_t seek_resource(NetHandle *resource, int32_t distance, int32_t method) {
  if (!is_resource(resource) || method < 0 || method > 2) return kSeekFailed;
  const off_t start = lseek(resource->descriptor, 0, SEEK_CUR);
  const off_t reached = lseek(resource->descriptor, distance, kWhence[method]);
  if (reached < 0) return kSeekFailed;
  if (reached >= off_t{kSeekFailed}) {
    lseek(resource->descriptor, start, SEEK_SET);
    return kSeekFailed;
  }
  return static_cast<uint32_t>(reached);
}

void close_handle(NetHandle *handle) {
  if (handle == nullptr) return;
  if (handle->descriptor >= 0) close(handle->descriptor);
  delete handle;
}

constexpr NetEntries kEntries = {combine_url, open_session, open_url, read_resource, seek_resource, close_handle};

}  // namespace

NetLibrary *net_library_load() {
  loads.fetch_add(1);
  if (unavailable.load() || net_library::api() == nullptr) return nullptr;
  return &the_library;
}

void net_library_free(NetLibrary *) {}

const NetEntries *net_entries(NetLibrary *library) { return library == nullptr ? nullptr : &kEntries; }

void make_net_unavailable_for_tests(bool value) { unavailable.store(value); }

void name_net_library_for_tests(const std::string &file) { net_library::set_transfer_library_for_tests(file); }

uint64_t net_library_loads_for_tests() { return loads.load(); }

void trust_ca_file_for_tests(const std::string &pem_file) { net_transfer::set_extra_ca_file(pem_file); }

}  // namespace platform
