// Opening and reading a URL through WinINet in the safe form: certificate
// errors are never ignored (no INTERNET_FLAG_IGNORE_CERT_* flag) and
// redirects between http and https keep WinINet's checks (no
// INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP(S) flag), an http error status
// fails the open, and a resource ends at the caller's size limit.
#include <cwctype>

#include "platform/win32/net_wininet.h"

namespace platform::net_resource {
namespace {

constexpr DWORD kOpenFlags = 0;
constexpr DWORD kFirstSuccess = 200;
constexpr DWORD kPastSuccess = 300;

bool has_prefix(const std::wstring &text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::towlower(text[i]) != prefix[i]) return false;
  }
  return true;
}

bool speaks_http(const std::wstring &url) { return has_prefix(url, L"http:") || has_prefix(url, L"https:"); }

bool status_is_success(const net_wininet::Api &api, HINTERNET resource) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!api.query_info(resource, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
    return false;
  }
  return status >= kFirstSuccess && status < kPastSuccess;
}

}  // namespace

HINTERNET open(const net_wininet::Api &api, HINTERNET session, const std::wstring &url) {
  HINTERNET resource = api.open_url(session, url.c_str(), nullptr, 0, kOpenFlags, 0);
  if (resource != nullptr && speaks_http(url) && !status_is_success(api, resource)) {
    api.close_handle(resource);
    return nullptr;
  }
  return resource;
}

// One byte more than the limit leaves is asked for, so that a resource that
// goes on past it is told from one that ends there.
bool read(NetHandle &resource, void *buffer, uint32_t count, uint32_t *got) {
  *got = 0;
  const uint64_t left = resource.max_bytes > resource.position ? resource.max_bytes - resource.position : 0;
  if (left < count) count = static_cast<uint32_t>(left + 1);
  DWORD delivered = 0;
  if (!resource.api.read_file(resource.internet, buffer, count, &delivered)) return false;
  // The position follows WinINet's even past the limit, where every later
  // read fails too.
  resource.position += delivered;
  if (delivered > left) return false;
  *got = delivered;
  return true;
}

}  // namespace platform::net_resource
