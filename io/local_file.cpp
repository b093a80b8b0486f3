// The local-file back end of the default I/O functions: what they do once
// the dispatch has found neither a redirect entry nor a URL handle.
#include <algorithm>
#include <string>

#include "io/backend_methods.h"
#include "io/file_functions.h"
#include "io/io_file.h"
#include "io/local_path.h"
#include "platform/files.h"
#include "zemiftif.h"

namespace {

using platform::kSeekFailed;

platform::File *open_existing(const std::string &path, uint32_t access, uint32_t share) {
  return platform::file_open(path, access, share, platform::Disposition::OpenExisting, platform::kAttrNormal);
}

// An open for writing holds read access only until the first write; then the
// file is opened again with the access asked for, at the same position. A
// file that refuses write access stays readable: that write reports
// kErrWriteFailed, and the next one, going through this cycle with read
// access, is refused by the write itself.
// The path may name another file by then (renamed or replaced by another
// program, which POSIX allows while a file is open): a re-open that finds a
// different file is refused rather than written.
// A handle of another program that refuses writers (a reader that opened
// after this handle, which then held read access only) refuses the write
// for as long as it is open, not for good: the handle stays readable and
// asks again at its next write, and the write reports kErrSharingViolation.
int32_t reopen_for_write(IOFile &record) {
  const uint32_t position = platform::file_seek(record.file, 0, platform::kSeekCurrent);
  if (position == kSeekFailed) return MapLastError(kErrSeekFailed);
  const platform::FileIdentity identity = platform::file_identity(record.file);
  const bool closed = platform::file_close(record.file);
  record.file = nullptr;
  if (!closed) return MapLastError(kErrCloseFailed);

  std::string path;
  if (!LocalPathText(record.path, &path)) return MapLastError(kErrCannotOpen);
  bool readOnly = false, refused = false;
  record.file = open_existing(path, record.requestedAccess, record.shareMode);
  if (record.file == nullptr) {
    refused = platform::last_error() == platform::kErrorSharingViolation;
    if (!refused) record.requestedAccess = platform::kAccessRead;
    readOnly = true;
    record.file = open_existing(path, platform::kAccessRead, record.shareMode);
    if (record.file == nullptr) return MapLastError(kErrCannotOpen);
  }
  if (!(platform::file_identity(record.file) == identity)) {
    platform::file_close(record.file);
    record.file = nullptr;
    return kErrCannotOpen;
  }
  if (platform::file_seek(record.file, static_cast<int32_t>(position), platform::kSeekBegin) == kSeekFailed) {
    return MapLastError(kErrSeekFailed);
  }
  if (refused) return kErrSharingViolation;
  return readOnly ? kErrWriteFailed : 0;
}

int32_t local_write(IOFile &record, const void *buffer, uint32_t count) {
  if (record.writePending) {
    const int32_t reopened = reopen_for_write(record);
    if (reopened != 0) return reopened;
    if (record.batching) platform::file_begin_write_batch(record.file);
  }
  uint32_t written = 0;
  if (!platform::file_write(record.file, buffer, count, &written)) {
    return platform::last_error() == platform::kErrorDiskFull ? kErrDiskFull : MapLastError(kErrWriteFailed);
  }
  if (written < count) return kErrDiskFull;
  record.writePending = 0;
  return 0;
}

// A count beyond what a signed 32-bit result can report is cut there: the
// result must stay a non-negative count, apart from error codes.
int32_t local_read(IOFile &record, void *buffer, uint32_t count) {
  constexpr uint32_t kLargestCount = 0x7FFFFFFF;
  uint32_t got = 0;
  if (!platform::file_read(record.file, buffer, std::min(count, kLargestCount), &got)) {
    return MapLastError(kErrReadFailed);
  }
  return static_cast<int32_t>(got);
}

int32_t local_seek(IOFile &record, int32_t offset, int32_t origin) {
  const uint32_t position = platform::file_seek(record.file, offset, origin);
  if (position == kSeekFailed) return MapLastError(kErrSeekFailed);
  return static_cast<int32_t>(position);
}

// The descriptor is gone after a failed close as well, so the record forgets
// it: a second close of the same handle then only releases the record.
int32_t local_close(IOFile &record) {
  if (record.file == nullptr) return 0;
  const bool closed = platform::file_close(record.file);
  record.file = nullptr;
  return closed ? 0 : MapLastError(kErrCloseFailed);
}

}  // namespace

// The re-open a first write would make, made now; the write that follows
// finds the access in place. A file that can only be read keeps its
// pending mark, as after a first write that met it.
int32_t LocalGainWriteAccess(IOFile &record) {
  if (!record.writePending) return 0;
  const int32_t reopened = reopen_for_write(record);
  if (reopened != 0) return reopened;
  if (record.batching) platform::file_begin_write_batch(record.file);
  record.writePending = 0;
  return 0;
}

const IOBackendMethods kLocalFileMethods = {local_close, local_write, local_read, local_seek};
