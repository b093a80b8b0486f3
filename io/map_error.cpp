#include "io/file_functions.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "zemiftif.h"

namespace {

struct ErrorRow {
  uint32_t system;
  int32_t code;
};

// Sharing violations (32) and existing files (80) have no row on purpose:
// they take the caller's fallback, so an open or create keeps its own code.
constexpr ErrorRow kErrorRows[] = {
    {platform::kErrorInvalidFunction, kErrNoSuchPage},
    {platform::kErrorInvalidParameter, kErrNoSuchPage},
    {platform::kErrorFileNotFound, kErrNotFound},
    {platform::kErrorPathNotFound, kErrNotFound},
    // A name that no file can have names no file.
    {platform::kErrorInvalidName, kErrNotFound},
    {platform::kErrorNoMoreFiles, kErrNotFound},
    {platform::kErrorTooManyOpenFiles, kErrRenameFailed},
    {platform::kErrorNotEnoughMemory, kErrRenameFailed},
    {platform::kErrorCurrentDirectory, kErrRenameFailed},
    {platform::kErrorNotDosDisk, kErrRenameFailed},
    {platform::kErrorBrokenPipe, kErrRenameFailed},
    {platform::kErrorFilenameExcedRange, kErrRenameFailed},
    {platform::kErrorMoreData, kErrRenameFailed},
    {platform::kErrorAccessDenied, kErrAccessDenied},
    {platform::kErrorInvalidAccess, kErrAccessDenied},
    {platform::kErrorInvalidHandle, kErrInvalidHandle},
    {platform::kErrorLockViolation, kErrLockViolation},
    {platform::kErrorSharingBufferExceeded, kErrSharingBuffer},
    // A replacement refused because the document has other names.
    {platform::kErrorNotSupported, kErrNotSupported},
    // A replacement that found the document written or replaced since.
    {platform::kErrorFileInvalid, kErrDocumentChanged},
};

}  // namespace

int32_t MapLastError(int32_t fallback) {
  const uint32_t system = platform::last_error();
  for (const ErrorRow &row : kErrorRows) {
    if (row.system == system) return row.code;
  }
  return fallback;
}
