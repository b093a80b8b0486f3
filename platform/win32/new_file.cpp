// Files written whole (platform/file_names.h) on Windows, which has no
// unnamed files: the bytes go to a claimed temporary name beside the target,
// which one MoveFileExW puts in place once they are flushed.
#include <windows.h>

#include <new>
#include <random>
#include <string>

#include "platform/file_names.h"
#include "platform/win32/file_errors.h"
#include "platform/win32/file_paths.h"
#include "platform/win32/temp_claims.h"

namespace platform {

// Writes a file under a temporary name and moves it over the target only at commit, so the target
// keeps its old content until then. Create claims a name and opens it, write appends bytes, and
// either commit or discard ends the object and frees it. While the temporary name is set, discard
// deletes that file and releases its claim.
struct NewFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring temp;
  std::wstring target;
};

namespace {

using win32::fail_with;
using win32::take_injected_fault;

constexpr int kNameAttempts = 16;

HANDLE create_beside(const std::string &target, std::wstring *temp) {
  std::random_device random;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // A fresh random number each round gives a retry another name.
    if (!win32::wide_path(temp_name_beside(target, random()), temp)) return INVALID_HANDLE_VALUE;
    if (!win32::claim_name(*temp)) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return INVALID_HANDLE_VALUE;
    }
    // CREATE_NEW refuses a file already there, which the claim alone does not rule out.
    HANDLE handle = CreateFileW(temp->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    // Read first, since releasing the name may change the last error.
    const DWORD error = GetLastError();
    win32::release_name(*temp);
    if (error != ERROR_FILE_EXISTS) {
      fail_with(error);
      break;
    }
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

NewFile *new_file_create(const std::string &target) {
  if (take_injected_fault(FileOperation::Open)) return nullptr;
  NewFile *file = new (std::nothrow) NewFile;
  if (file == nullptr) {
    fail_with(kErrorNotEnoughMemory);
    return nullptr;
  }
  if (!win32::wide_path(target, &file->target)) {
    delete file;
    return nullptr;
  }
  file->handle = create_beside(target, &file->temp);
  if (file->handle == INVALID_HANDLE_VALUE) {
    // Plain delete, not new_file_discard: the temporary name may be set to a file this object
    // never created.
    delete file;
    return nullptr;
  }
  return file;
}

bool new_file_write(NewFile *file, const void *bytes, size_t count) {
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  const auto *at = static_cast<const unsigned char *>(bytes);
  while (count > 0) {
    if (take_injected_fault(FileOperation::Write)) return false;
    // WriteFile counts in a DWORD, so large buffers go in pieces: 0x90000000 bytes take two of
    // 0x40000000 and one of 0x10000000.
    const DWORD piece = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(file->handle, at, piece, &written, nullptr)) return false;
    // Without this a write that makes no progress would loop forever.
    if (written == 0) return fail_with(kErrorDiskFull);
    at += written;
    count -= written;
  }
  return true;
}

// Frees `file` whether it succeeds or fails, so the caller must not use or discard it afterwards.
bool new_file_commit(NewFile *file, bool *flushed) {
  *flushed = true;
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  bool done = !take_injected_fault(FileOperation::Flush) && FlushFileBuffers(file->handle);
  DWORD error = GetLastError();
  // The handle does not share delete access, so the move would fail while it is open.
  CloseHandle(file->handle);
  file->handle = INVALID_HANDLE_VALUE;
  if (done) {
    done = MoveFileExW(file->temp.c_str(), file->target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    error = GetLastError();
  }
  if (done) {
    win32::release_name(file->temp);
    // An empty name keeps the discard below from deleting or releasing a name already given up.
    file->temp.clear();
  }
  new_file_discard(file);
  return done || fail_with(error);
}

void new_file_discard(NewFile *file) {
  if (file == nullptr) return;
  if (file->handle != INVALID_HANDLE_VALUE) CloseHandle(file->handle);
  if (!file->temp.empty()) {
    DeleteFileW(file->temp.c_str());
    win32::release_name(file->temp);
  }
  delete file;
}

}  // namespace platform
