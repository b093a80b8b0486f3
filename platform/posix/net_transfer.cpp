// Transfers over libcurl, in the safe form only: https servers are verified
// (certificate and name) against the system's trust store with no unverified
// retry, the protocols are http, https and ftp, and redirects stay within
// http and https, a bounded number of them.
#include "platform/posix/net_transfer.h"

#include <memory>

#include "platform/posix/net_library.h"

namespace platform::net_transfer {
namespace {

constexpr const char *kAgent = "ZemFile";
constexpr const char *kProtocols = "http,https,ftp";
constexpr const char *kRedirectProtocols = "http,https";
constexpr long kMaxRedirects = 10;
constexpr long kVerifyHostName = 2;

std::string extra_ca_file;

struct Sink {
  net_cache::Fill *fill;
  uint64_t received = 0;
  uint64_t max_bytes;
};

// A size limit that the server's announced length did not catch (chunked
// replies, ftp without SIZE) ends the transfer here: a short write count
// makes libcurl fail it.
size_t take_bytes(char *bytes, size_t size, size_t count, void *data) {
  auto *sink = static_cast<Sink *>(data);
  const size_t length = size * count;
  if (length > sink->max_bytes - sink->received) return 0;
  sink->received += length;
  return sink->fill->append(bytes, length) ? length : 0;
}

struct CurlRelease {
  const net_library::Api *api;
  void operator()(CURL *curl) const { api->easy_cleanup(curl); }
};

bool configure(const net_library::Api &api, CURL *curl, const std::string &url, Sink *sink) {
  const auto set = api.easy_setopt;
  const curl_off_t limit = sink->max_bytes > uint64_t(INT64_MAX) ? INT64_MAX : curl_off_t(sink->max_bytes);
  bool ok = set(curl, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            set(curl, CURLOPT_PROTOCOLS_STR, kProtocols) == CURLE_OK &&
            set(curl, CURLOPT_REDIR_PROTOCOLS_STR, kRedirectProtocols) == CURLE_OK &&
            set(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            set(curl, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
            set(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            set(curl, CURLOPT_SSL_VERIFYHOST, kVerifyHostName) == CURLE_OK &&
            set(curl, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
            set(curl, CURLOPT_MAXFILESIZE_LARGE, limit) == CURLE_OK &&
            set(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            set(curl, CURLOPT_USERAGENT, kAgent) == CURLE_OK &&
            set(curl, CURLOPT_WRITEFUNCTION, take_bytes) == CURLE_OK &&
            set(curl, CURLOPT_WRITEDATA, sink) == CURLE_OK;
  // The bundle replaces the default one; the system's folder of
  // certificates (CURLOPT_CAPATH) stays trusted.
  if (ok && !extra_ca_file.empty()) ok = set(curl, CURLOPT_CAINFO, extra_ca_file.c_str()) == CURLE_OK;
  return ok;
}

}  // namespace

bool download(const std::string &url, uint64_t max_bytes, net_cache::Fill &fill) {
  const net_library::Api *api = net_library::api();
  if (api == nullptr || !fill.ready()) return false;
  std::unique_ptr<CURL, CurlRelease> curl(api->easy_init(), CurlRelease{api});
  if (!curl) return false;
  Sink sink{&fill, 0, max_bytes};
  if (!configure(*api, curl.get(), url, &sink)) return false;
  return api->easy_perform(curl.get()) == CURLE_OK;
}

void set_extra_ca_file(const std::string &pem_file) { extra_ca_file = pem_file; }

}  // namespace platform::net_transfer
