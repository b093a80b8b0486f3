// Knowing a handle of the default functions for a local file, whose record
// the driver may ask for more than the table offers.
#include "io/file_functions.h"
#include "io/handle_table.h"
#include "io/io_file.h"
#include "platform/files.h"

namespace {

// Knows the default table by its function addresses; wide and ANSI entries count alike, even
// mixed.
bool default_table(const IOFns &io) {
  const bool defaultOpen = io.open == FileOpenW || io.open == FileOpenA;
  const bool defaultCreate = io.create == FileCreateW || io.create == FileCreateA;
  return defaultOpen && defaultCreate && io.close == FileClose;
}

// Every entry, not only the path-taking ones and close.
bool whole_default_table(const IOFns &io) {
  return default_table(io) && (io.remove == FileDeleteW || io.remove == FileDeleteA) && io.read == FileRead &&
         io.write == FileWrite && io.seek == FileSeek;
}

// Stricter than DefaultLocalRecord: a single replaced read, write, seek or remove entry gives
// null, since the callers work on the file directly and would bypass it.
IOFile *whole_default_record(const IOFns &io, int32_t handle) {
  return whole_default_table(io) ? DefaultLocalRecord(io, handle) : nullptr;
}

}  // namespace

bool FileDefaultLocal(const IOFns &io, int32_t handle) { return whole_default_record(io, handle) != nullptr; }

// False also for a handle that is no default local file, so false alone does not show that the
// file keeps its contents.
bool FileReadsInBlocks(const IOFns &io, int32_t handle) {
  IOFile *record = whole_default_record(io, handle);
  return record != nullptr && !platform::file_keeps_contents(record->file);
}

int32_t FileCopyRange(const IOFns &fromIo, int32_t from, uint32_t fromOffset, const IOFns &toIo, int32_t to,
                      uint32_t toOffset, uint32_t count) {
  IOFile *source = whole_default_record(fromIo, from);
  IOFile *target = whole_default_record(toIo, to);
  if (source == nullptr || target == nullptr) return kErrNotSupported;
  // Has to come before target->file is used: with a write pending it closes that file and puts a
  // newly opened one in the record.
  if (int32_t rc = LocalGainWriteAccess(*target); rc != 0) return rc;
  uint32_t copied = 0;
  if (!platform::file_copy_range(source->file, fromOffset, target->file, toOffset, count, &copied)) {
    return platform::last_error() == platform::kErrorDiskFull ? kErrDiskFull : MapLastError(kErrWriteFailed);
  }
  // A copy that stops early still succeeds as a call: 5000 of 8192 bytes gives kErrShortRead.
  return copied < count ? kErrShortRead : 0;
}

IOFile *DefaultLocalRecord(const IOFns &io, int32_t handle) {
  // Checked before the lookup, because a handle from another table may be the same number as one
  // of ours.
  if (!default_table(io)) return nullptr;
  IOFile *record = HandleTableLookup(handle);
  // The address of the method table rules out redirect and URL records; a failed re-open can leave
  // a local record without a file.
  if (record == nullptr || &IOFileBackend(*record) != &kLocalFileMethods || record->file == nullptr) return nullptr;
  return record;
}
