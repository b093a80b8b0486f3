// The handle-taking default I/O functions: find the record, then call
// through the table of the back end that owns it (io_file.h says which).
#include "io/backend_methods.h"
#include "io/file_functions.h"
#include "io/handle_table.h"
#include "io/io_file.h"
#include "platform/files.h"
#include "zemiftif.h"

namespace {

IOFile *record_of(int32_t handle) {
  IOFile *record = HandleTableLookup(handle);
  if (record == nullptr) platform::set_last_error(platform::kErrorInvalidHandle);
  return record;
}

// Write, read and seek differ only in the method they call.
template <auto method, typename... Arguments>
int32_t call_backend(int32_t handle, Arguments... arguments) {
  IOFile *record = record_of(handle);
  if (record == nullptr) return kErrInvalidHandle;
  return (IOFileBackend(*record).*method)(*record, arguments...);
}

}  // namespace

int32_t FileClose(int32_t handle) {
  if (handle == 0) return 0;
  IOFile *record = record_of(handle);
  if (record == nullptr) return kErrInvalidHandle;
  const IOBackendMethods &backend = IOFileBackend(*record);
  const int32_t closed = backend.close(*record);
  if (closed != 0 && (backend.endsOnFailedClose == nullptr || !backend.endsOnFailedClose(*record))) return closed;
  HandleTableRemove(handle);
  IOFileRelease(record);
  return closed;
}

int32_t FileWrite(int32_t handle, const void *buffer, uint32_t count) {
  return call_backend<&IOBackendMethods::write>(handle, buffer, count);
}

int32_t FileRead(int32_t handle, void *buffer, uint32_t count) {
  return call_backend<&IOBackendMethods::read>(handle, buffer, count);
}

int32_t FileSeek(int32_t handle, int32_t offset, int32_t origin) {
  return call_backend<&IOBackendMethods::seek>(handle, offset, origin);
}
