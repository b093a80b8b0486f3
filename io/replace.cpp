// Replacing a document's file by name, and knowing which file that must be.
#include "io/file_functions.h"
#include "io/io_file.h"
#include "platform/files.h"
#include "zemiftif.h"

bool FileLocalIdentity(const IOFns &io, int32_t handle, platform::FileIdentity *identity) {
  const IOFile *record = DefaultLocalRecord(io, handle);
  // Without a default local record for the handle, *identity is left untouched.
  if (record == nullptr) return false;
  *identity = platform::file_identity(record->file);
  return true;
}

int32_t FileReplace(const std::string &from, const std::string &to, const platform::FileIdentity &expected) {
  try {
    if (platform::file_replace(from, to, &expected)) return 0;
  } catch (...) {
    // Whatever was thrown is reported as lack of memory, set here because an exception need not
    // leave a last error; none reaches the caller.
    platform::set_last_error(platform::kErrorNotEnoughMemory);
  }
  return MapLastError(kErrRenameFailed);
}
