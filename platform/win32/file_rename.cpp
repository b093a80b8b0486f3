// Rename as Windows moves a file: an existing target is refused, an open
// file cannot be moved, and a move to another volume copies the file and
// removes the original.
#include <windows.h>

#include <string>

#include "platform/files.h"
#include "platform/win32/file_errors.h"
#include "platform/win32/file_paths.h"

namespace platform {

bool file_rename(const std::string &from, const std::string &to) {
  if (win32::take_injected_fault(FileOperation::Rename)) return false;
  std::wstring wideFrom;
  std::wstring wideTo;
  if (!win32::wide_path(from, &wideFrom) || !win32::wide_path(to, &wideTo)) return false;
  return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_COPY_ALLOWED) != FALSE;
}

}  // namespace platform
