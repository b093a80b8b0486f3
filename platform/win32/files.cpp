// Files service on Win32 handles. Windows itself decides what the driver
// relies on: share modes, attributes, dispositions, the refusal to delete or
// move an open file. The service adds the 32-bit limit of its seeks, the
// last error as the thread's own, and a check of the read-only attribute
// before an open for writing, which a process with every privilege (Wine
// run by root) would otherwise pass. Reads and writes are in file_io.cpp.
#include "platform/files.h"

#include <windows.h>

#include <cstdint>
#include <new>
#include <string>

#include "platform/win32/file_errors.h"
#include "platform/win32/file_io.h"
#include "platform/win32/file_paths.h"
#include "platform/win32/file_record.h"
#include "platform/win32/temp_claims.h"

namespace platform {

namespace {

using win32::fail_with;
using win32::take_injected_fault;

// A seek may reach every 32-bit position but the one that reports failure.
constexpr int64_t kLastSeekPosition = kSeekFailed - 1;

// Set by tests only; empty means the system's own.
std::string g_tempDirectoryOverride;

DWORD creation_disposition(Disposition disposition) {
  switch (disposition) {
    case Disposition::CreateNew: return CREATE_NEW;
    case Disposition::CreateAlways: return CREATE_ALWAYS;
    case Disposition::OpenExisting: break;
  }
  return OPEN_EXISTING;
}

// What CreateFileW would refuse to anyone but a process that may ignore
// the attribute: writing to a read-only file, or replacing it.
bool refuses_write(const std::wstring &path, uint32_t access, Disposition disposition) {
  const bool writes = (access & kAccessWrite) || disposition == Disposition::CreateAlways;
  if (!writes || disposition == Disposition::CreateNew) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool read_identity(HANDLE handle, FileIdentity *identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  identity->device = info.dwVolumeSerialNumber;
  identity->inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

// A handle that GetFileInformationByHandle cannot describe (a pipe, a
// device) has no identity to compare: it stays zero.
void describe(File *file, HANDLE handle) {
  file->handle = handle;
  file->disk = GetFileType(handle) == FILE_TYPE_DISK;
  if (!read_identity(handle, &file->identity)) file->identity = {};
}

// A handle reading through a view keeps its position in the view.
bool reads_view(File &file) { return !(file.access & kAccessWrite) && win32::use_view(file); }

// The position a seek would reach, or false with the last error set.
bool seek_target(File &file, int32_t distance, int32_t method, int64_t *target) {
  int64_t origin = 0;
  const bool view = reads_view(file);
  if (method == kSeekCurrent && view) {
    origin = file.view.position;
  } else if (method == kSeekCurrent) {
    const DWORD position = SetFilePointer(file.handle, 0, nullptr, FILE_CURRENT);
    if (position == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
    origin = position;
  } else if (method == kSeekEnd && view) {
    origin = static_cast<int64_t>(file.view.length);
  } else if (method == kSeekEnd) {
    origin = win32::file_size(file.handle);
    if (origin < 0) return false;
  } else if (method != kSeekBegin) {
    return fail_with(kErrorInvalidParameter);
  }
  *target = origin + distance;
  if (*target < 0) return fail_with(kErrorNegativeSeek);
  if (*target > kLastSeekPosition) return fail_with(kErrorInvalidParameter);
  return true;
}

// GetTempPathW answers the room it needs, terminator included, when the
// room given is too small; the directory may change between the two calls.
std::string system_temp_directory() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return {};
    if (length < buffer.size()) return win32::utf8_path(buffer.substr(0, length));
    buffer.resize(length);
  }
}

}  // namespace

File *file_open(const std::string &path, uint32_t access, uint32_t share, Disposition disposition,
                uint32_t attributes) {
  if (take_injected_fault(FileOperation::Open)) return nullptr;
  std::wstring wide;
  if (!win32::wide_path(path, &wide)) return nullptr;
  if (refuses_write(wide, access, disposition)) {
    fail_with(kErrorAccessDenied);
    return nullptr;
  }
  // Made first, so that nothing can fail once the file may have come into being.
  File *file = new (std::nothrow) File;
  if (file == nullptr) {
    fail_with(kErrorNotEnoughMemory);
    return nullptr;
  }
  HANDLE handle =
      CreateFileW(wide.c_str(), access, share, nullptr, creation_disposition(disposition), attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    delete file;
    fail_with(error);
    return nullptr;
  }
  describe(file, handle);
  file->access = access;
  file->writersExcluded = file->disk && !(share & kShareWrite);
  file->readersExcluded = file->disk && !(share & kShareRead);
  return file;
}

uint32_t file_seek(File *file, int32_t distance, int32_t method) {
  if (file == nullptr) {
    fail_with(kErrorInvalidHandle);
    return kSeekFailed;
  }
  if (take_injected_fault(FileOperation::Seek)) return kSeekFailed;
  int64_t target = 0;
  if (!seek_target(*file, distance, method, &target)) return kSeekFailed;
  if (reads_view(*file)) {
    file->view.position = target;
    return static_cast<uint32_t>(target);
  }
  // The target fits and is not kSeekFailed, so this answer is unambiguous.
  const DWORD position = SetFilePointer(file->handle, distance, nullptr, static_cast<DWORD>(method));
  if (position == INVALID_SET_FILE_POINTER) return kSeekFailed;
  return position;
}

FileIdentity file_identity(const File *file) { return file == nullptr ? FileIdentity{} : file->identity; }

// The handle is gone after every call, as CloseHandle leaves it.
bool file_close(File *file) {
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  win32::drop_view(*file);
  const BOOL closed = CloseHandle(file->handle);
  const DWORD error = GetLastError();
  delete file;
  if (take_injected_fault(FileOperation::Close)) return false;
  return closed != FALSE || fail_with(error);
}

bool file_delete(const std::string &path) {
  if (take_injected_fault(FileOperation::Delete)) return false;
  std::wstring wide;
  if (!win32::wide_path(path, &wide)) return false;
  if (!DeleteFileW(wide.c_str())) return false;
  win32::release_name(wide);
  return true;
}

bool file_flush(File *file) {
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  if (take_injected_fault(FileOperation::Flush)) return false;
  win32::count_call(win32::SystemCall::Flush);
  return FlushFileBuffers(file->handle) != FALSE;
}

std::string temp_directory() {
  std::string path = g_tempDirectoryOverride;
  if (path.empty()) path = system_temp_directory();
  if (path.empty()) return path;
  if (path.back() != '\\' && path.back() != '/') path += '\\';
  return path;
}

void override_temp_directory_for_tests(const std::string &directory) { g_tempDirectoryOverride = directory; }

}  // namespace platform
