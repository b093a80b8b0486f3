// The handle-taking default I/O functions: find the record, then the back
// end that owns it. Module redirection and URLs reach their records through
// the redirect entry and the URL handle; a record carrying either without
// its back end's functions at hand behaves as that back end does when the
// function is missing: a module without the operation (MapLastError of
// kErrNotSupported), a URL without its read or seek entry (-1).
#include "zemiftif.h"
#include "io/file_functions.h"
#include "io/handle_table.h"
#include "io/io_file.h"
#include "io/local_file.h"
#include "platform/files.h"

namespace {

constexpr int32_t kUrlCallFailed = -1;

IOFile *record_of(int32_t handle) {
  IOFile *record = HandleTableLookup(handle);
  if (record == nullptr) platform::set_last_error(platform::kErrorInvalidHandle);
  return record;
}

}  // namespace

int32_t FileClose(int32_t handle) {
  if (handle == 0) return 0;
  IOFile *record = record_of(handle);
  if (record == nullptr) return kErrInvalidHandle;
  switch (IOFileBackend(*record)) {
    case IOBackend::Redirected: return MapLastError(kErrNotSupported);
    case IOBackend::Url: break;
    case IOBackend::Local: {
      const int32_t closed = LocalClose(*record);
      if (closed != 0) return closed;
      break;
    }
  }
  HandleTableRemove(handle);
  IOFileRelease(record);
  return 0;
}

int32_t FileWrite(int32_t handle, const void *buffer, uint32_t count) {
  IOFile *record = record_of(handle);
  if (record == nullptr) return kErrInvalidHandle;
  switch (IOFileBackend(*record)) {
    case IOBackend::Redirected: return MapLastError(kErrNotSupported);
    case IOBackend::Url: return kErrAccessDenied;
    case IOBackend::Local: break;
  }
  return LocalWrite(*record, buffer, count);
}

int32_t FileRead(int32_t handle, void *buffer, uint32_t count) {
  IOFile *record = record_of(handle);
  if (record == nullptr) return kErrInvalidHandle;
  switch (IOFileBackend(*record)) {
    case IOBackend::Redirected: return MapLastError(kErrNotSupported);
    case IOBackend::Url: return kUrlCallFailed;
    case IOBackend::Local: break;
  }
  return LocalRead(*record, buffer, count);
}

int32_t FileSeek(int32_t handle, int32_t offset, int32_t origin) {
  IOFile *record = record_of(handle);
  if (record == nullptr) return kErrInvalidHandle;
  switch (IOFileBackend(*record)) {
    case IOBackend::Redirected: return MapLastError(kErrNotSupported);
    case IOBackend::Url: return kUrlCallFailed;
    case IOBackend::Local: break;
  }
  return LocalSeek(*record, offset, origin);
}
