// Net service: documents behind http, https and ftp URLs, offered the way
// the driver's URL back end expects of an internet library. The library is
// loaded at run time, at the first URL, and can be missing; its entries combine URLs, open a
// session (offline: every URL is read from the local cache only; online: a
// URL is fetched from its server) and read, seek and close what it opened.
//
// The cache differs between the back ends. On POSIX systems it is libcurl's
// downloads in one directory per user, $XDG_CACHE_HOME/zemsuite (default
// ~/.cache/zemsuite), made owner-only: each URL has one entry, named by a
// hash of the URL, that appears only when its download completed, by a
// rename of a private temporary file, so readers never see part of one. An
// online open there downloads the whole resource before it returns. On
// Windows the library is WinINet, loaded from the system folder, and the
// cache is WinINet's own, filled as an online resource is read.
//
// Transfers verify https servers against the system's trust store, speak
// http, https and ftp only, follow redirects within http and https only (a
// bounded number of them under libcurl; WinINet also refuses a redirect
// from https to http), fail on an http error status rather than deliver the
// server's error page, and stop at a size limit given by the caller.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct NetLibrary;  // a load of the library; null when unavailable
struct NetHandle;   // a session or an open resource

// The entries a loaded library offers. Every one accepts what another gave.
struct NetEntries {
  // Resolves `relative` against `base` as RFC 3986 says (an empty base
  // takes `relative` as it stands); false when combining fails or the result
  // is longer than `limit` characters. libcurl fails where the result is no
  // URL; WinINet may give one that is not (a local path as it stands, or as
  // a "file:" URL), so the caller checks the scheme.
  bool (*combine_url)(const std::u16string &base, const std::u16string &relative, size_t limit,
                      std::u16string *combined);
  // A session; a resource of it delivers at most `max_bytes` (libcurl
  // counts them as it downloads online, WinINet as any resource is read).
  NetHandle *(*open_session)(bool offline, uint64_t max_bytes);
  // The resource at `url` through `session`, or null: offline when it is
  // not in the cache, online when the download failed; either way when an
  // http server answered with an error status.
  NetHandle *(*open_url)(NetHandle *session, const std::u16string &url);
  // Reads up to `count` bytes of a resource; 0 delivered at its end, false
  // once it goes on past the session's size limit. Under libcurl a resource
  // opened online arrived whole in the cache with its open and delivers 0 at
  // once; under WinINet reading it is what fills the cache.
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
// The library is looked for under the file name `file` in place of its own
// (libcurl's soname; wininet.dll in the system folder), as an installation
// without it, or with another, would have it; empty restores the real name.
void name_net_library_for_tests(const std::string &file);
// Loads attempted since the process began, successful or not.
uint64_t net_library_loads_for_tests();
// Trusts the CA certificates in `pem_file` besides the system's store, for
// servers with a certificate of a test's own CA; empty ends it. WinINet
// offers no such trust for one process: on Windows this does nothing.
void trust_ca_file_for_tests(const std::string &pem_file);

}  // namespace platform
