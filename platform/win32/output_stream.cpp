// Outputs that are not files (platform/file_names.h) on Windows: a device or
// a pipe, opened where it is for writing, never created or truncated.
#include <windows.h>

#include <new>

#include "platform/file_names.h"
#include "platform/win32/file_errors.h"
#include "platform/win32/file_paths.h"

namespace platform {

// Holds the one handle that stream_open obtains, stream_write sends bytes through and stream_close
// gives up together with the object.
struct OutputStream {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

namespace {

using win32::fail_with;

}  // namespace

OutputStream *stream_open(const std::string &path) {
  if (win32::take_injected_fault(FileOperation::Open)) return nullptr;
  std::wstring wide;
  if (!win32::wide_path(path, &wide)) return nullptr;
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // A file on a disk is replaced whole, never written into.
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    CloseHandle(handle);
    // Set after CloseHandle, so that the close cannot replace the error the caller reads.
    fail_with(kErrorAccessDenied);
    return nullptr;
  }
  OutputStream *stream = new (std::nothrow) OutputStream;
  if (stream == nullptr) {
    CloseHandle(handle);
    fail_with(kErrorNotEnoughMemory);
    return nullptr;
  }
  stream->handle = handle;
  return stream;
}

// A count of 0 succeeds without a system call; after a failure, earlier pieces may already have
// gone out.
bool stream_write(OutputStream *stream, const void *bytes, size_t count) {
  if (stream == nullptr) return fail_with(kErrorInvalidHandle);
  const auto *at = static_cast<const unsigned char *>(bytes);
  while (count > 0) {
    if (win32::take_injected_fault(FileOperation::Write)) return false;
    // WriteFile counts in 32 bits: 5 GiB goes out as five pieces of 1 GiB when each is taken
    // whole.
    const DWORD piece = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(stream->handle, at, piece, &written, nullptr)) return false;
    // Without this, a write that succeeds but takes nothing would repeat forever.
    if (written == 0) return fail_with(kErrorDiskFull);
    at += written;
    count -= written;
  }
  return true;
}

bool stream_close(OutputStream *stream) {
  if (stream == nullptr) return fail_with(kErrorInvalidHandle);
  const bool closed = CloseHandle(stream->handle) != FALSE;
  // Read before the delete, which may change it. The stream is gone even when closing fails, so no
  // second close is possible.
  const DWORD error = GetLastError();
  delete stream;
  return closed || fail_with(error);
}

}  // namespace platform
