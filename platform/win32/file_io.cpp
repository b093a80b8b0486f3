// Reads and writes of open files. Nothing of the file is kept in the handle:
// every read asks the file as it is now, and every write reaches it at once,
// so that the share modes Windows enforces are all the coherence there is
// to have. A write batch therefore only has to keep a failed write's
// successors out of the file.
#include "platform/win32/file_io.h"

#include <windows.h>

#include <atomic>
#include <cstddef>

#include "platform/files.h"
#include "platform/win32/file_errors.h"
#include "platform/win32/file_record.h"

namespace platform::win32 {

namespace {

constexpr size_t kSystemCallKinds = static_cast<size_t>(SystemCall::LockHeld) + 1;
std::atomic<uint64_t> g_calls[kSystemCallKinds];

bool read_once(File &file, unsigned char *out, uint32_t count, uint32_t *got) {
  DWORD read = 0;
  count_call(SystemCall::Read);
  const BOOL ok = ReadFile(file.handle, out, count, &read, nullptr);
  *got = read;
  return ok != FALSE;
}

// A pipe ends when its writer closes it; ReadFile then reports a broken
// pipe, which for the reader is the end of the data.
bool read_stream(File &file, unsigned char *out, uint32_t count, uint32_t *done) {
  while (*done < count) {
    uint32_t got = 0;
    if (!read_once(file, out + *done, count - *done, &got)) return GetLastError() == ERROR_BROKEN_PIPE;
    if (got == 0) break;
    *done += got;
  }
  return true;
}

// Even a write of nothing goes to WriteFile, which refuses it on a handle
// without write access as it refuses any other.
bool write_all(File &file, const unsigned char *in, uint32_t count, uint32_t *done) {
  do {
    DWORD written = 0;
    count_call(SystemCall::Write);
    if (!WriteFile(file.handle, in + *done, count - *done, &written, nullptr)) return false;
    if (written == 0) break;
    *done += written;
  } while (*done < count);
  return true;
}

// A write of a batch that did not reach the file whole ends the batch's
// writes: what follows it must not land in the file without it.
void note_batch_write(File &file, bool ok, uint32_t done, uint32_t count) {
  if (!file.batching || file.batchError != kErrorSuccess) return;
  if (!ok) {
    file.batchError = GetLastError();
  } else if (done < count) {
    file.batchError = kErrorDiskFull;
  }
}

}  // namespace

void count_call(SystemCall call) { g_calls[static_cast<size_t>(call)].fetch_add(1, std::memory_order_relaxed); }

int64_t file_size(void *handle) {
  LARGE_INTEGER size;
  count_call(SystemCall::Size);
  if (!GetFileSizeEx(handle, &size)) return -1;
  return size.QuadPart;
}

}  // namespace platform::win32

namespace platform {

using win32::fail_with;
using win32::take_injected_fault;

bool file_read(File *file, void *buffer, uint32_t count, uint32_t *got) {
  *got = 0;
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  if (take_injected_fault(FileOperation::Read)) return false;
  auto *bytes = static_cast<unsigned char *>(buffer);
  return file->disk ? win32::read_once(*file, bytes, count, got) : win32::read_stream(*file, bytes, count, got);
}

bool file_write(File *file, const void *buffer, uint32_t count, uint32_t *written) {
  *written = 0;
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  if (file->batching && file->batchError != kErrorSuccess) return fail_with(file->batchError);
  if (take_injected_fault(FileOperation::Write)) {
    if (file->batching) file->batchError = GetLastError();
    return false;
  }
  const bool ok = win32::write_all(*file, static_cast<const unsigned char *>(buffer), count, written);
  win32::note_batch_write(*file, ok, *written, count);
  return ok;
}

void file_begin_write_batch(File *file) {
  if (file == nullptr) return;
  file->batching = true;
  file->batchError = kErrorSuccess;
}

bool file_end_write_batch(File *file) {
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  const uint32_t error = file->batchError;
  file->batching = false;
  file->batchError = kErrorSuccess;
  return error == kErrorSuccess || fail_with(error);
}

FileSystemCalls file_system_calls() {
  using win32::g_calls;
  using win32::SystemCall;
  const auto load = [](SystemCall call) { return g_calls[static_cast<size_t>(call)].load(std::memory_order_relaxed); };
  return {load(SystemCall::Read), load(SystemCall::Write), load(SystemCall::Size), 0, load(SystemCall::Flush),
          load(SystemCall::LockHeld)};
}

}  // namespace platform
