// Write batches of the driver's operations on local files: see
// platform::file_begin_write_batch.
#include "io/file_functions.h"
#include "io/io_file.h"
#include "platform/files.h"

void FileBeginWriteBatch(const IOFns &io, int32_t handle) {
  IOFile *record = DefaultLocalRecord(io, handle);
  if (record == nullptr) return;
  // FileEndWriteBatch acts only on records carrying this flag.
  record->batching = true;
  platform::file_begin_write_batch(record->file);
}

int32_t FileEndWriteBatch(const IOFns &io, int32_t handle) {
  IOFile *record = DefaultLocalRecord(io, handle);
  if (record == nullptr || !record->batching) return 0;
  // Cleared before the outcome is known: after a failed end, a second call returns 0 without
  // trying again.
  record->batching = false;
  if (platform::file_end_write_batch(record->file)) return 0;
  // A full disk is singled out before the general mapping.
  return platform::last_error() == platform::kErrorDiskFull ? kErrDiskFull : MapLastError(kErrWriteFailed);
}
