// The URL back end's table: reads and seeks through the record's net
// library, looked up on first use; a URL is never written, and closing it
// leaves everything to the release of the record.
#include "io/url_file.h"

#include "io/backend_methods.h"
#include "io/io_file.h"
#include "platform/files.h"
#include "platform/net.h"
#include "zemiftif.h"

namespace {

constexpr int32_t kUrlCallFailed = -1;

int32_t url_close(IOFile &) { return 0; }

int32_t url_write(IOFile &, const void *, uint32_t) { return kErrAccessDenied; }

int32_t url_seek(IOFile &record, int32_t offset, int32_t origin) {
  if (record.ftpFlag == 1) return FtpSeek(record, offset, origin);
  if (record.seekEntry == nullptr) {
    if (const platform::NetEntries *net = platform::net_entries(record.netModule)) record.seekEntry = net->seek;
  }
  if (record.seekEntry == nullptr) return kUrlCallFailed;
  const int32_t method =
      (origin == platform::kSeekCurrent || origin == platform::kSeekEnd) ? origin : platform::kSeekBegin;
  return static_cast<int32_t>(record.seekEntry(record.urlHandle, offset, method));
}

}  // namespace

int32_t UrlRead(IOFile &record, void *buffer, uint32_t count) {
  if (record.readEntry == nullptr) {
    if (const platform::NetEntries *net = platform::net_entries(record.netModule)) record.readEntry = net->read;
  }
  if (record.readEntry == nullptr) return kUrlCallFailed;
  // The count of one call must fit the signed result.
  if (count > INT32_MAX) count = INT32_MAX;
  uint32_t got = 0;
  if (!record.readEntry(record.urlHandle, buffer, count, &got)) return kUrlCallFailed;
  if (record.ftpFlag == 1) record.ftpPosition += static_cast<int32_t>(got);
  return static_cast<int32_t>(got);
}

// The new handle opens before the old one closes: a URL that no longer
// opens leaves the record reading where it was rather than without a handle.
bool UrlReopen(IOFile &record) {
  const platform::NetEntries *net = platform::net_entries(record.netModule);
  if (net == nullptr || record.urlHandle == nullptr) return false;
  platform::NetHandle *reopened = net->open_url(record.internetHandle, record.path);
  if (reopened == nullptr) return false;
  net->close(record.urlHandle);
  record.urlHandle = reopened;
  record.ftpPosition = 0;
  return true;
}

const IOBackendMethods kUrlMethods = {url_close, url_write, UrlRead, url_seek};
