// Net service: documents behind http, https and ftp URLs, offered the way
// the driver's URL back end expects of an internet library. The library is
// loaded at run time and can be missing; its entries combine URLs, open a
// session (offline: every URL is read from the local cache only; online: a
// URL is downloaded completely into the cache first), read and seek an open
// resource and close handles.
//
// The cache is one directory per user, $XDG_CACHE_HOME/zemsuite (default
// ~/.cache/zemsuite), made owner-only. Each URL has one entry, named by a
// hash of the URL; an entry appears only when its download completed, by a
// rename of a private temporary file, so readers never see part of one.
//
// Transfers verify https servers against the system's trust store, speak
// http, https and ftp only, follow a bounded number of redirects within http
// and https, and stop at a size limit given by the caller.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct NetLibrary;  // a load of the library; null when unavailable
struct NetHandle;   // a session or an open resource

// The entries a loaded library offers. Every one accepts what another gave.
struct NetEntries {
  // Resolves `relative` against `base` as RFC 3986 says (an empty base
  // takes `relative` as it stands); false when the result is no URL or
  // longer than `limit` characters.
  bool (*combine_url)(const std::u16string &base, const std::u16string &relative, size_t limit,
                      std::u16string *combined);
  // A session; an online one downloads at most `max_bytes` per resource.
  NetHandle *(*open_session)(bool offline, uint64_t max_bytes);
  // The resource at `url` through `session`, or null: offline when it is
  // not in the cache, online when the download failed.
  NetHandle *(*open_url)(NetHandle *session, const std::u16string &url);
  // Reads up to `count` bytes of a resource; 0 delivered at its end. A
  // resource opened online arrived whole in the cache with its open and
  // delivers 0 at once.
  bool (*read)(NetHandle *resource, void *buffer, uint32_t count, uint32_t *got);
  // Moves a resource's position (0 from the start, 1 from the current
  // position, 2 from the end): the new position, or 0xFFFFFFFF.
  uint32_t (*seek)(NetHandle *resource, int32_t distance, int32_t method);
  // Closes a session or a resource; null is ignored.
  void (*close)(NetHandle *handle);
};

// Loads the library (without error dialogs); null when it is unavailable.
NetLibrary *net_library_load();
// Undoes one load; null is ignored.
void net_library_free(NetLibrary *library);
// The entries of a loaded library.
const NetEntries *net_entries(NetLibrary *library);

// Test seams, never exported. While unavailable, every load fails.
void make_net_unavailable_for_tests(bool unavailable);
// Loads attempted since the process began, successful or not.
uint64_t net_library_loads_for_tests();
// Trusts the CA certificates in `pem_file` besides the system's store, for
// servers with a certificate of a test's own CA; empty ends it.
void trust_ca_file_for_tests(const std::string &pem_file);

}  // namespace platform
