#include "platform/posix/net_library.h"

#include <mutex>

#include "platform/posix/system_library.h"

namespace platform::net_library {
namespace {

// The sonames of the ABI the headers describe: a library of another major
// version would not match the entries' types.
constexpr const char *kTransferLibrary = "libcurl.so.4";
constexpr const char *kHashLibrary = "libcrypto.so.3";

std::mutex load_lock;
Api loaded;
bool have_loaded = false;
std::string transfer_override;

using system_library::find;

bool find_transfer_entries(void *library, Api *api) {
  return find(library, "curl_global_init", &api->global_init) && find(library, "curl_easy_init", &api->easy_init) &&
         find(library, "curl_easy_setopt", &api->easy_setopt) &&
         find(library, "curl_easy_perform", &api->easy_perform) &&
         find(library, "curl_easy_cleanup", &api->easy_cleanup) && find(library, "curl_url", &api->url) &&
         find(library, "curl_url_set", &api->url_set) && find(library, "curl_url_get", &api->url_get) &&
         find(library, "curl_url_cleanup", &api->url_cleanup) && find(library, "curl_free", &api->free);
}

bool find_hash_entries(void *library, Api *api) {
  return find(library, "EVP_Digest", &api->digest) && find(library, "EVP_sha256", &api->sha256);
}

// Both libraries with every entry and libcurl set up, or nothing (what was
// opened is closed again).
bool load(const std::string &transfer, Api *api) {
  void *curl = system_library::open(transfer);
  if (curl == nullptr) return false;
  void *crypto = system_library::open(kHashLibrary);
  Api found;
  if (crypto == nullptr || !find_transfer_entries(curl, &found) || !find_hash_entries(crypto, &found) ||
      found.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    system_library::close(crypto);
    system_library::close(curl);
    return false;
  }
  *api = found;
  return true;
}

}  // namespace

const Api *api() {
  std::lock_guard<std::mutex> hold(load_lock);
  if (!transfer_override.empty()) {
    // Whatever a test names stands alone: it is loaded afresh every time and
    // never becomes the process's library.
    static Api named;
    return load(transfer_override, &named) ? &named : nullptr;
  }
  if (!have_loaded) have_loaded = load(kTransferLibrary, &loaded);
  return have_loaded ? &loaded : nullptr;
}

void set_transfer_library_for_tests(const std::string &soname) {
  std::lock_guard<std::mutex> hold(load_lock);
  transfer_override = soname;
}

}  // namespace platform::net_library
