// Replacing a file so that its name never goes missing: the new contents are
// flushed, then one MoveFileExW puts them in place of the old. A file on
// another volume is first copied beside the target and flushed there: a
// move that copies across volumes would write over the target in place,
// and the name would meanwhile hold neither file.
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/win32/file_copy.h"
#include "platform/win32/file_errors.h"
#include "platform/win32/file_io.h"
#include "platform/win32/file_paths.h"
#include "platform/win32/temp_claims.h"

namespace platform {

namespace {

using win32::fail_with;
using win32::take_injected_fault;

constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// The attributes the new file takes over from the old one; a scratch file's
// "temporary" is not among them.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Temporary names tried for a copy beside the target before the folder
// counts as unusable.
constexpr int kStageAttempts = 64;

struct Target {
  std::wstring path;  // with every link resolved, when the system can say
  DWORD attributes = 0;
};

// What the caller knows of the target: the file, and what it held.
struct Expected {
  const FileIdentity *identity = nullptr;
  const FileStamp *stamp = nullptr;
};

// An open for its attributes alone shares everything, so that it never
// stands in anybody's way.
HANDLE open_for_attributes(const std::wstring &path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::wstring final_path(HANDLE handle, const std::wstring &given) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0) return given;
    if (length < path.size()) return path.substr(0, length);
    path.resize(length);
  }
}

// Windows refuses to replace a read-only file, and one that is open, itself.
bool find_target(const std::wstring &to, const FileIdentity *expected, Target *target) {
  HANDLE handle = open_for_attributes(to);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool described = GetFileInformationByHandle(handle, &info) != FALSE;
  const DWORD error = GetLastError();
  if (described) target->path = final_path(handle, to);
  CloseHandle(handle);
  if (!described) return fail_with(error);
  target->attributes = info.dwFileAttributes;
  const FileIdentity found{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  if (expected != nullptr && !(found == *expected)) return fail_with(kErrorFileInvalid);
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
    return fail_with(kErrorAccessDenied);
  }
  // Its other names would keep the old contents: two versions of one document.
  if (info.nNumberOfLinks > 1) return fail_with(kErrorNotSupported);
  return true;
}

DWORD kept_attributes(const Target &target) {
  const DWORD kept = target.attributes & kKeptAttributes;
  return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

std::wstring directory_of(const std::wstring &path) {
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

bool flush_handle(HANDLE handle) {
  if (take_injected_fault(FileOperation::Flush)) return false;
  return FlushFileBuffers(handle) != FALSE;
}

// FlushFileBuffers needs write access.
bool flush_path(const std::wstring &path) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool flushed = flush_handle(handle);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  return flushed || fail_with(error);
}

// Another handle that has the target open keeps MoveFileExW from replacing
// it; one that opened it, wrote and closed it since the caller last looked
// shows in its stamp, checked last thing before the move.
bool unchanged(const Target &target, const Expected &expected) {
  if (expected.stamp == nullptr) return true;
  HANDLE handle = open_for_attributes(target.path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FileStamp stamp;
  FileIdentity identity;
  const bool described = win32::describe_file(handle, &stamp, &identity);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!described) return fail_with(error);
  return (identity == *expected.identity && stamp == *expected.stamp) || fail_with(kErrorFileInvalid);
}

bool move_into_place(const std::wstring &from, const Target &target, const Expected &expected) {
  if (!unchanged(target, expected)) return false;
  if (take_injected_fault(FileOperation::Replace)) return false;
  return MoveFileExW(from.c_str(), target.path.c_str(), kMoveFlags) != FALSE;
}

bool fill_staged(HANDLE staged, const std::wstring &from) {
  HANDLE source =
      CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (source == INVALID_HANDLE_VALUE) return false;
  const bool copied = win32::copy_file_contents(source, staged);
  const DWORD error = GetLastError();
  CloseHandle(source);
  return (copied || fail_with(error)) && flush_handle(staged);
}

// A claimed temporary name beside the target that nothing has yet, created
// exclusively; what an earlier, killed replacement left there goes first.
HANDLE create_staged(const Target &target, std::wstring *staged) {
  static LONG serial = 0;
  const std::string utf8 = win32::utf8_path(target.path);
  temp_sweep(win32::utf8_path(directory_of(target.path)), is_temp_name_beside);
  for (int attempt = 0; attempt < kStageAttempts; ++attempt) {
    const uint32_t salt = (GetCurrentProcessId() << 12) ^ static_cast<uint32_t>(InterlockedIncrement(&serial));
    if (!win32::wide_path(temp_name_beside(utf8, salt), staged)) break;
    if (!win32::claim_name(*staged)) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      break;
    }
    HANDLE handle = CreateFileW(staged->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                kept_attributes(target), nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    const DWORD error = GetLastError();
    win32::release_name(*staged);
    if (error != ERROR_FILE_EXISTS) {
      SetLastError(error);
      break;
    }
  }
  return INVALID_HANDLE_VALUE;
}

bool stage_copy(const std::wstring &from, const Target &target, std::wstring *staged) {
  if (take_injected_fault(FileOperation::Open)) return false;
  HANDLE handle = create_staged(target, staged);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool filled = fill_staged(handle, from);
  DWORD error = GetLastError();
  if (!CloseHandle(handle) && filled) {
    filled = false;
    error = GetLastError();
  }
  if (!filled) {
    DeleteFileW(staged->c_str());
    win32::release_name(*staged);
    return fail_with(error);
  }
  return true;
}

bool replace_with_copy(const std::wstring &from, const Target &target, const Expected &expected) {
  std::wstring staged;
  if (!stage_copy(from, target, &staged)) return false;
  if (!move_into_place(staged, target, expected)) {
    const DWORD error = GetLastError();
    DeleteFileW(staged.c_str());
    win32::release_name(staged);
    return fail_with(error);
  }
  win32::release_name(staged);
  if (!DeleteFileW(from.c_str())) return false;
  win32::release_name(from);
  return true;
}

}  // namespace

// Nothing to wait for here: a handle that has the target open makes the move
// fail at once, as every editor's handle does while it edits.
bool file_replace(const std::string &from, const std::string &to, const FileIdentity *identity,
                  const FileStamp *unchangedSince, uint32_t) {
  if (unchangedSince != nullptr && identity == nullptr) return fail_with(kErrorInvalidParameter);
  const Expected expected{identity, unchangedSince};
  std::wstring wideFrom;
  std::wstring wideTo;
  if (!win32::wide_path(from, &wideFrom) || !win32::wide_path(to, &wideTo)) return false;
  Target target;
  if (!find_target(wideTo, identity, &target)) return false;
  const DWORD source = GetFileAttributesW(wideFrom.c_str());
  if (source == INVALID_FILE_ATTRIBUTES) return false;
  if (source & FILE_ATTRIBUTE_DIRECTORY) return fail_with(kErrorAccessDenied);
  if (!SetFileAttributesW(wideFrom.c_str(), kept_attributes(target))) return false;
  if (!flush_path(wideFrom)) return false;
  if (move_into_place(wideFrom, target, expected)) {
    win32::release_name(wideFrom);
    return true;
  }
  return GetLastError() == ERROR_NOT_SAME_DEVICE && replace_with_copy(wideFrom, target, expected);
}

}  // namespace platform
