#include "platform/posix/net_url.h"

#include <memory>

#include "platform/posix/net_library.h"

namespace platform::net_url {
namespace {

struct UrlRelease {
  const net_library::Api *api;
  void operator()(CURLU *url) const { api->url_cleanup(url); }
};

struct TextRelease {
  const net_library::Api *api;
  void operator()(char *text) const { api->free(text); }
};

}  // namespace

bool combine(const std::string &base, const std::string &relative, std::string *combined) {
  const net_library::Api *api = net_library::api();
  if (api == nullptr) return false;
  std::unique_ptr<CURLU, UrlRelease> url(api->url(), UrlRelease{api});
  if (!url) return false;
  // With a base set, a second URL given to the same handle is resolved
  // against it; an absolute one replaces it.
  if (!base.empty() && api->url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return false;
  if (api->url_set(url.get(), CURLUPART_URL, relative.c_str(), 0) != CURLUE_OK) return false;
  char *text = nullptr;
  if (api->url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return false;
  std::unique_ptr<char, TextRelease> owned(text, TextRelease{api});
  *combined = text;
  return true;
}

}  // namespace platform::net_url
