#include "platform/posix/net_url.h"

#include <curl/curl.h>

#include <memory>

namespace platform::net_url {
namespace {

struct UrlRelease {
  void operator()(CURLU *url) const { curl_url_cleanup(url); }
};

struct TextRelease {
  void operator()(char *text) const { curl_free(text); }
};

}  // namespace

bool combine(const std::string &base, const std::string &relative, std::string *combined) {
  std::unique_ptr<CURLU, UrlRelease> url(curl_url());
  if (!url) return false;
  // With a base set, a second URL given to the same handle is resolved
  // against it; an absolute one replaces it.
  if (!base.empty() && curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return false;
  if (curl_url_set(url.get(), CURLUPART_URL, relative.c_str(), 0) != CURLUE_OK) return false;
  char *text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return false;
  std::unique_ptr<char, TextRelease> owned(text);
  *combined = text;
  return true;
}

}  // namespace platform::net_url
