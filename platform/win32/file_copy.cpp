/*
 * Pumps the source through one stack buffer, each piece written whole before the next read, so a
 * failure midway leaves the earlier pieces in the target.
 */
#include "platform/win32/file_copy.h"

#include <windows.h>

#include <cstdint>

#include "platform/files.h"
#include "platform/win32/file_errors.h"

namespace platform::win32 {

namespace {

constexpr DWORD kCopyBufferSize = 64 * 1024;

bool write_all(HANDLE to, const unsigned char *bytes, DWORD count) {
  for (DWORD done = 0; done < count;) {
    if (take_injected_fault(FileOperation::Write)) return false;
    DWORD written = 0;
    if (!WriteFile(to, bytes + done, count - done, &written, nullptr)) return false;
    // WriteFile reported success and so no error; without this exit the loop would spin with done
    // unchanged.
    if (written == 0) return fail_with(kErrorDiskFull);
    done += written;
  }
  return true;
}

}  // namespace

bool copy_file_contents(void *from, void *to) {
  static_assert(kCopyBufferSize <= 1024 * 1024, "the buffer lives on the stack");
  unsigned char buffer[kCopyBufferSize];
  for (;;) {
    if (take_injected_fault(FileOperation::Read)) return false;
    DWORD got = 0;
    if (!ReadFile(from, buffer, sizeof buffer, &got, nullptr)) return false;
    // 150000 bytes take reads of 65536, 65536, 18928 and then 0.
    if (got == 0) return true;
    if (!write_all(to, buffer, got)) return false;
  }
}

}  // namespace platform::win32
