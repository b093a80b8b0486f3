// The writer lock, the barrier flush, the stamp and the truncation of an
// open file on Win32 handles.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/win32/file_errors.h"
#include "platform/win32/file_io.h"
#include "platform/win32/file_paths.h"
#include "platform/win32/file_record.h"

namespace platform {

namespace {

using win32::fail_with;
using win32::take_injected_fault;

// One byte far beyond any 32-bit file position, held exclusively by the
// writer; a lock there hinders no read or write of the file's bytes.
constexpr DWORD kWriterLockHigh = 0x40000000u;
constexpr DWORD kWriterLockLow = 16;

bool lock_once(HANDLE handle, DWORD flags) {
  OVERLAPPED at = {};
  at.Offset = kWriterLockLow;
  at.OffsetHigh = kWriterLockHigh;
  return LockFileEx(handle, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != FALSE;
}

// Tries the lock until it is taken or the wait is over: 0 when taken, else
// the error that refused it.
DWORD wait_for_lock(HANDLE handle, DWORD flags, uint32_t wait_milliseconds) {
  const ULONGLONG deadline = GetTickCount64() + wait_milliseconds;
  DWORD nap = 1;
  for (;;) {
    if (lock_once(handle, flags)) return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return error;
    win32::count_call(win32::SystemCall::LockHeld);
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return kErrorLockViolation;
    Sleep(static_cast<DWORD>(std::min<ULONGLONG>(nap, deadline - now)));
    nap = std::min<DWORD>(nap * 2, 20);
  }
}

}  // namespace

bool file_lock_writer(File *file, uint32_t wait_milliseconds) {
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  if (take_injected_fault(FileOperation::Lock)) return false;
  const DWORD error = wait_for_lock(file->handle, LOCKFILE_EXCLUSIVE_LOCK, wait_milliseconds);
  return error == ERROR_SUCCESS || fail_with(error);
}

void file_unlock_writer(File *file) {
  if (file == nullptr) return;
  OVERLAPPED at = {};
  at.Offset = kWriterLockLow;
  at.OffsetHigh = kWriterLockHigh;
  UnlockFileEx(file->handle, 0, 1, 0, &at);
}

bool file_hold_off_writers(File *file, uint32_t wait_milliseconds) {
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  const DWORD error = wait_for_lock(file->handle, 0, wait_milliseconds);
  return error == ERROR_SUCCESS || fail_with(error);
}

void file_let_writers_in(File *file) { file_unlock_writer(file); }

// A handle asking for write access, sharing everything, is refused exactly
// when an open handle refuses writers.
bool file_writers_refused(const std::string &path) {
  std::wstring wide;
  if (!win32::wide_path(path, &wide)) return false;
  HANDLE probe = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool file_flush_data(File *file) {
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  if (take_injected_fault(FileOperation::Flush)) return false;
  win32::count_call(win32::SystemCall::Flush);
  return FlushFileBuffers(file->handle) != FALSE;
}

bool file_truncate(File *file, uint64_t size) {
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  if (take_injected_fault(FileOperation::Truncate)) return false;
  LARGE_INTEGER position = {};
  LARGE_INTEGER zero = {};
  if (!SetFilePointerEx(file->handle, zero, &position, FILE_CURRENT)) return false;
  LARGE_INTEGER end = {};
  end.QuadPart = static_cast<LONGLONG>(size);
  const bool cut = SetFilePointerEx(file->handle, end, nullptr, FILE_BEGIN) && SetEndOfFile(file->handle);
  const DWORD error = GetLastError();
  SetFilePointerEx(file->handle, position, nullptr, FILE_BEGIN);
  return cut || fail_with(error);
}

bool win32::describe_file(void *handle, FileStamp *stamp, FileIdentity *identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  const auto ticks = [](const FILETIME &t) {
    return static_cast<int64_t>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
  };
  stamp->size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  stamp->modified = ticks(info.ftLastWriteTime);
  stamp->changed = ticks(info.ftCreationTime);
  *identity = {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return true;
}

bool file_stamp(File *file, FileStamp *stamp) {
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  FileIdentity identity;
  return win32::describe_file(file->handle, stamp, &identity);
}

bool file_mark_changed(File *file, const FileStamp &before, FileStamp *after) {
  if (file == nullptr || !file_stamp(file, after)) return false;
  if (after->modified != before.modified) return true;
  FILETIME fine = {};
  GetSystemTimePreciseAsFileTime(&fine);
  const uint64_t ticks = std::max<uint64_t>((uint64_t{fine.dwHighDateTime} << 32) | fine.dwLowDateTime,
                                            static_cast<uint64_t>(before.modified) + 1);
  FILETIME written = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SetFileTime(file->handle, nullptr, nullptr, &written);
  return file_stamp(file, after);
}

bool file_writers_excluded(const File *file) { return file != nullptr && file->writersExcluded; }

bool file_readers_excluded(const File *file) { return file != nullptr && file->readersExcluded; }

// No handle of this library grants delete sharing: while one is open, the
// name cannot be given to another file or removed.
bool file_still_named(const File *file, const std::string &) { return file != nullptr; }

}  // namespace platform
