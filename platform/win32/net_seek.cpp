// Seeking a WinINet resource. InternetSetFilePointer moves within what
// WinINet cached; where it refuses, the seek is made by reading: forward
// from the position, or from a fresh open of the URL when the target lies
// behind it, and to the end first when the target is counted from there.
#include <cstdint>
#include <vector>

#include "platform/win32/net_wininet.h"

namespace platform::net_resource {
namespace {

constexpr uint32_t kSeekFailed = 0xFFFFFFFFu;
constexpr uint32_t kSkipChunk = 8192;

// Reads and drops bytes until the position is `target` or the resource
// ends; false when a read fails.
bool skip_to(NetHandle &resource, uint64_t target) {
  std::vector<char> scratch(kSkipChunk);
  while (resource.position < target) {
    const uint64_t wanted = target - resource.position;
    uint32_t got = 0;
    if (!read(resource, scratch.data(), wanted < kSkipChunk ? static_cast<uint32_t>(wanted) : kSkipChunk, &got)) {
      return false;
    }
    if (got == 0) break;
  }
  return true;
}

bool skip_to_end(NetHandle &resource) { return skip_to(resource, UINT64_MAX); }

// The old handle closes only once the new one is open: a URL that no
// longer opens leaves the resource where it was.
bool reopen(NetHandle &resource) {
  HINTERNET fresh = open(resource.api, resource.session, resource.url);
  if (fresh == nullptr) return false;
  resource.api.close_handle(resource.internet);
  resource.internet = fresh;
  resource.position = 0;
  return true;
}

uint32_t seek_by_reading(NetHandle &resource, int32_t distance, int32_t method) {
  int64_t target = distance;
  try {
    if (method == FILE_CURRENT) target += static_cast<int64_t>(resource.position);
    if (method == FILE_END) {
      if (!skip_to_end(resource)) return kSeekFailed;
      target += static_cast<int64_t>(resource.position);
    }
    if (target < 0 || target >= int64_t{kSeekFailed}) return kSeekFailed;
    if (static_cast<uint64_t>(target) < resource.position && !reopen(resource)) return kSeekFailed;
    if (!skip_to(resource, static_cast<uint64_t>(target))) return kSeekFailed;
  } catch (...) {
    return kSeekFailed;
  }
  // A target past the end stops at the end, and the caller sees where.
  return static_cast<uint32_t>(resource.position);
}

}  // namespace

uint32_t seek(NetHandle &resource, int32_t distance, int32_t method) {
  const DWORD moved = resource.api.set_file_pointer(resource.internet, distance, nullptr, method, 0);
  if (moved != INVALID_SET_FILE_POINTER) {
    resource.position = moved;
    return moved;
  }
  return seek_by_reading(resource, distance, method);
}

}  // namespace platform::net_resource
