// Replacing a document's file by name, and knowing which file that must be.
#include "io/file_functions.h"
#include "io/io_file.h"
#include "io/local_path.h"
#include "platform/files.h"
#include "zemiftif.h"

bool FileLocalIdentity(const IOFns &io, int32_t handle, platform::FileIdentity *identity) {
  const IOFile *record = DefaultLocalRecord(io, handle);
  // Without a default local record for the handle, *identity is left untouched.
  if (record == nullptr) return false;
  *identity = platform::file_identity(record->file);
  return true;
}

int32_t FileReplace(const std::string &from, const std::string &to, const platform::FileIdentity &expected,
                    const platform::FileStamp &unchangedSince, uint32_t waitMilliseconds) {
  try {
    if (platform::file_replace(from, to, &expected, &unchangedSince, waitMilliseconds)) return 0;
  } catch (...) {
    platform::set_last_error(platform::kErrorNotEnoughMemory);
  }
  // The writer lock held past the wait, as an edit meets it.
  if (platform::last_error() == platform::kErrorLockViolation) return kErrDocumentBusy;
  return MapLastError(kErrRenameFailed);
}

bool FileStillNamed(const IOFns &io, int32_t handle) {
  const IOFile *record = DefaultLocalRecord(io, handle);
  std::string path;
  if (record == nullptr || record->path.empty() || !LocalPathText(record->path, &path)) return true;
  return platform::file_still_named(record->file, path);
}
