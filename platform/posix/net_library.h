// The libraries behind the net service, loaded at the first URL rather than
// at every start of a process: libcurl for transfers and URLs, OpenSSL's
// libcrypto for the names of cache entries. libcurl alone brings in some
// thirty libraries (TLS, Kerberos, LDAP, SSH ...) whose loading and
// relocation would otherwise be paid by every run of every host, local
// files only or not. Their headers give the types; the entries come from the
// loaded files, by the sonames the build was made against.
#pragma once

// Only the POSIX build has these headers: the Windows build, whose layer
// probe compiles every header of platform/ together, sees nothing here.
#ifndef _WIN32

#include <curl/curl.h>
#include <openssl/evp.h>

#include <string>

namespace platform::net_library {

struct Api {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::EVP_Digest) digest = nullptr;
  decltype(&::EVP_sha256) sha256 = nullptr;
};

// The entries, with libcurl set up once for the process; null when a library
// or one of its entries is missing, or libcurl cannot be set up. The first
// success stays for the process (the libraries are never unloaded: libcurl
// and OpenSSL keep process-wide state); a failure is tried again at the
// next call.
const Api *api();

// Test seam: libcurl is looked for under `soname` instead, and nothing
// loaded before is used while it is set; empty restores the real one.
void set_transfer_library_for_tests(const std::string &soname);

}  // namespace platform::net_library

#endif
