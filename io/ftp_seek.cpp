// The seek of an ftp: URL record. An ftp resource is read from its start to
// its end, so a seek is a run of reads: forwards by skipping, backwards by
// opening the URL again and skipping from 0, to the end by reading until a
// short chunk, which also teaches the record the resource's length.
#include <algorithm>
#include <cstdint>

#include "io/io_file.h"
#include "io/url_file.h"
#include "platform/files.h"

namespace {

constexpr uint32_t kSkipChunk = 8192;
constexpr int32_t kFtpSeekFailed = -1;

// Reads `count` bytes away in chunks, counting down by what each chunk
// asked for: the reads themselves move the ftp position by what arrived.
void skip(IOFile &record, int32_t count) {
  char scratch[kSkipChunk];
  for (int32_t remaining = count; remaining > 0;) {
    const int32_t chunk = std::min<int32_t>(remaining, kSkipChunk);
    UrlRead(record, scratch, static_cast<uint32_t>(chunk));
    remaining -= chunk;
  }
}

int32_t from_start(IOFile &record, int32_t target) {
  if (target < 0 || !UrlReopen(record)) return kFtpSeekFailed;
  skip(record, target);
  return record.ftpPosition;
}

int32_t forward(IOFile &record, int32_t target) {
  char scratch[kSkipChunk];
  while (record.ftpPosition < target) {
    const int32_t chunk = std::min<int32_t>(target - record.ftpPosition, kSkipChunk);
    if (UrlRead(record, scratch, static_cast<uint32_t>(chunk)) <= 0) break;
  }
  return record.ftpPosition;
}

int32_t to_end(IOFile &record, int32_t offset) {
  char scratch[kSkipChunk];
  while (UrlRead(record, scratch, kSkipChunk) == static_cast<int32_t>(kSkipChunk)) {
  }
  record.ftpEnd = record.ftpPosition;
  if (offset >= 0) return record.ftpPosition;
  return from_start(record, record.ftpPosition + offset);
}

int32_t relative(IOFile &record, int32_t offset) {
  if (offset == 0) return record.ftpPosition;
  if (offset > 0) {
    skip(record, offset);
    return record.ftpPosition;
  }
  return from_start(record, record.ftpPosition + offset);
}

int32_t absolute(IOFile &record, int32_t target) {
  if (target == record.ftpPosition) return target;
  if (target > record.ftpPosition) return forward(record, target);
  return from_start(record, target);
}

}  // namespace

int32_t FtpSeek(IOFile &record, int32_t offset, int32_t origin) {
  if (origin == platform::kSeekEnd && record.ftpEnd != 0) {
    // A target past what 32 bits hold lies past the end, where a seek stops.
    const int64_t target = std::min<int64_t>(int64_t{record.ftpEnd} + offset, INT32_MAX);
    origin = platform::kSeekBegin;
    offset = static_cast<int32_t>(target);
  }
  if (origin == platform::kSeekCurrent) return relative(record, offset);
  if (origin == platform::kSeekEnd) return to_end(record, offset);
  return absolute(record, offset);
}
