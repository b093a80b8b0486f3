// The files service's lock, flush, stamp and truncation, for the driver's
// edits of documents that the default functions opened as local files.
#include "io/file_functions.h"
#include "io/io_file.h"
#include "platform/files.h"

namespace {

// Tests for a full disk before the general mapping, so that case gives kErrDiskFull whatever the
// fallback. It reads the thread's last error, so no other system call may come between the failed
// call and this one.
int32_t write_code(int32_t fallback) {
  return platform::last_error() == platform::kErrorDiskFull ? kErrDiskFull : MapLastError(fallback);
}

}  // namespace

int32_t FileLockWriter(const IOFns &io, int32_t handle, uint32_t waitMilliseconds, bool *locked) {
  *locked = false;
  IOFile *record = DefaultLocalRecord(io, handle);
  // The result is 0 here with *locked still false, so a caller learns from *locked, not from the
  // result, whether it holds a lock to release.
  if (record == nullptr) return 0;
  // The re-open for write access would find another file at the name, and
  // refuse it: the document was replaced since the handle opened it.
  if (record->writePending && !FileStillNamed(io, handle)) return kErrDocumentChanged;
  // Must come before the lock: record->file is read for locking only after write access is gained,
  // so the lock goes on the file the edit will write through.
  if (int32_t rc = LocalGainWriteAccess(*record); rc != 0) return rc;
  if (!platform::file_lock_writer(record->file, waitMilliseconds)) {
    return platform::last_error() == platform::kErrorLockViolation ? kErrDocumentBusy : MapLastError(kErrWriteFailed);
  }
  *locked = true;
  return 0;
}

void FileUnlockWriter(const IOFns &io, int32_t handle) {
  if (IOFile *record = DefaultLocalRecord(io, handle)) platform::file_unlock_writer(record->file);
}

int32_t FileFlushData(const IOFns &io, int32_t handle) {
  IOFile *record = DefaultLocalRecord(io, handle);
  // A handle without a local record counts as success, so 0 alone does not prove that anything was
  // flushed.
  if (record == nullptr || platform::file_flush_data(record->file)) return 0;
  return write_code(kErrWriteFailed);
}

bool FileStamp(const IOFns &io, int32_t handle, platform::FileStamp *stamp) {
  IOFile *record = DefaultLocalRecord(io, handle);
  return record != nullptr && platform::file_stamp(record->file, stamp);
}

int32_t FileTruncate(const IOFns &io, int32_t handle, uint32_t size) {
  IOFile *record = DefaultLocalRecord(io, handle);
  if (record == nullptr || platform::file_truncate(record->file, size)) return 0;
  return write_code(kErrWriteFailed);
}

bool FileWritersExcluded(const IOFns &io, int32_t handle) {
  IOFile *record = DefaultLocalRecord(io, handle);
  // False also covers a handle without a local record, where nothing is known about other writers.
  return record != nullptr && platform::file_writers_excluded(record->file);
}

bool FileMarkChanged(const IOFns &io, int32_t handle, const platform::FileStamp &before, platform::FileStamp *after) {
  IOFile *record = DefaultLocalRecord(io, handle);
  return record != nullptr && platform::file_mark_changed(record->file, before, after);
}

int32_t FileHoldOffWriters(const IOFns &io, int32_t handle, uint32_t waitMilliseconds) {
  IOFile *record = DefaultLocalRecord(io, handle);
  // Tests the access asked for, not the access held: a handle whose write access is still pending
  // passes, and it is not re-opened here as FileLockWriter would do.
  if (record == nullptr || !(record->requestedAccess & platform::kAccessWrite)) return kErrNotSupported;
  if (platform::file_hold_off_writers(record->file, waitMilliseconds)) return 0;
  // Every failure but a lock violation becomes kErrNotSupported; the system error is not mapped.
  return platform::last_error() == platform::kErrorLockViolation ? kErrDocumentBusy : kErrNotSupported;
}

void FileLetWritersIn(const IOFns &io, int32_t handle) {
  if (IOFile *record = DefaultLocalRecord(io, handle)) platform::file_let_writers_in(record->file);
}

bool FileReadersExcluded(const IOFns &io, int32_t handle) {
  IOFile *record = DefaultLocalRecord(io, handle);
  return record != nullptr && platform::file_readers_excluded(record->file);
}
