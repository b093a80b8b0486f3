// The URL branch of FileOpenW. The document is always read from the net
// service's cache: an offline session opens the URL, and a URL that is not
// cached yet is downloaded completely once, through an online session, so
// that the offline open then finds it.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "io/io_file.h"
#include "io/local_path.h"
#include "io/url_file.h"
#include "platform/net.h"
#include "platform/settings.h"

namespace {

// The combined URL's buffer holds 1024 characters with its terminator.
constexpr size_t kCombinedUrlLimit = 1023;
constexpr uint32_t kDownloadChunk = 32000;
constexpr const char *kSection = "ZEMIFTIF";
constexpr const char *kMaxBytesKey = "UrlMaxBytes";
// Documents of 2 GiB or more are refused anyway.
constexpr int32_t kDefaultMaxBytes = INT32_MAX;

constexpr std::u16string_view kUrlSchemes[] = {u"http:", u"https:", u"ftp:"};
constexpr std::u16string_view kFtpScheme = u"ftp:";

// Set the first time the net library fails to load; never cleared.
bool net_unavailable = false;
bool max_bytes_read = false;
uint64_t max_bytes = 0;

bool is_url(const std::u16string &text) {
  return std::any_of(std::begin(kUrlSchemes), std::end(kUrlSchemes),
                     [&](std::u16string_view scheme) { return HasSchemePrefix(text, scheme); });
}

// Read once per process, as the other settings are; a value below 0 lets
// nothing through.
uint64_t download_limit() {
  if (!max_bytes_read) {
    max_bytes = static_cast<uint64_t>(std::max(0, platform::profile_int(kSection, kMaxBytesKey, kDefaultMaxBytes)));
    max_bytes_read = true;
  }
  return max_bytes;
}

// The combined URL, or "" when the library is missing or combining fails.
std::u16string combine(IOFile &record, const std::u16string &base) {
  if (!net_unavailable && (!base.empty() || is_url(record.path))) {
    record.netModule = platform::net_library_load();
    if (record.netModule == nullptr) net_unavailable = true;
  }
  const platform::NetEntries *net = platform::net_entries(record.netModule);
  std::u16string combined;
  if (net == nullptr || !net->combine_url(base, record.path, kCombinedUrlLimit, &combined)) combined.clear();
  return combined;
}

// One complete download through a session of its own; the data are read
// to the end and dropped, which leaves the resource in the cache (a net
// library that fills the cache in the open delivers nothing here).
void fill_cache(const platform::NetEntries &net, const std::u16string &url) {
  platform::NetHandle *online = net.open_session(false, download_limit());
  if (online == nullptr) return;
  if (platform::NetHandle *download = net.open_url(online, url)) {
    std::vector<char> scratch(kDownloadChunk);
    uint32_t got = 0;
    while (net.read(download, scratch.data(), kDownloadChunk, &got) && got > 0) {
    }
    net.close(download);
  }
  net.close(online);
}

bool open_url_record(IOFile &record, const void *base) {
  std::u16string baseText;
  if (base != nullptr && !ReadWidePath(base, &baseText)) return false;
  const std::u16string combined = combine(record, baseText);
  if (!is_url(combined)) return false;
  const platform::NetEntries &net = *platform::net_entries(record.netModule);
  record.internetHandle = net.open_session(true, download_limit());
  if (record.internetHandle == nullptr) return false;
  record.urlHandle = net.open_url(record.internetHandle, combined);
  if (record.urlHandle == nullptr) {
    fill_cache(net, combined);
    record.urlHandle = net.open_url(record.internetHandle, combined);
  }
  if (record.urlHandle == nullptr) return false;
  if (HasSchemePrefix(combined, kFtpScheme)) {
    record.ftpFlag = 1;
    record.ftpPosition = 0;
    record.ftpEnd = 0;
  }
  record.path = combined;
  return true;
}

}  // namespace

bool UrlOpen(IOFile &record, const void *base) {
  try {
    return open_url_record(record, base);
  } catch (...) {
    // Out of memory: the record goes on as a local file, which it cannot be
    // while it holds a URL handle.
    if (const platform::NetEntries *net = platform::net_entries(record.netModule)) net->close(record.urlHandle);
    record.urlHandle = nullptr;
    return false;
  }
}

void reset_url_state_for_tests() {
  net_unavailable = false;
  max_bytes_read = false;
  max_bytes = 0;
}
