// Reads and writes of open files. A handle that only reads and refuses
// writers reads from a view of the whole file: Windows keeps every writer
// out while it is open, so the view stays what the file holds, and the
// many small reads of a directory walk cost no system call. Every other
// handle keeps nothing of the file: every read asks the file as it is now,
// and every write reaches it at once, so that the share modes Windows
// enforces are all the coherence there is to have. A write batch therefore
// only has to keep a failed write's successors out of the file.
#include "platform/win32/file_io.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <vector>

#include "platform/files.h"
#include "platform/win32/file_errors.h"
#include "platform/win32/file_record.h"

namespace platform::win32 {

namespace {

constexpr size_t kSystemCallKinds = static_cast<size_t>(SystemCall::Map) + 1;
std::atomic<uint64_t> g_calls[kSystemCallKinds];

bool read_once(File &file, unsigned char *out, uint32_t count, uint32_t *got) {
  DWORD read = 0;
  count_call(SystemCall::Read);
  const BOOL ok = ReadFile(file.handle, out, count, &read, nullptr);
  *got = read;
  return ok != FALSE;
}

void read_view(File &file, unsigned char *out, uint32_t count, uint32_t *got) {
  auto &view = file.view;
  *got = 0;
  if (view.position < 0 || static_cast<uint64_t>(view.position) >= view.length) return;
  const uint64_t left = view.length - static_cast<uint64_t>(view.position);
  *got = static_cast<uint32_t>(count < left ? count : left);
  CopyMemory(out, view.bytes + view.position, *got);
  view.position += *got;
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

// Windows' own position and the caller's block move with each piece.
bool block_copy(File &from, uint64_t fromOffset, File &to, uint64_t toOffset, uint32_t count, uint32_t *copied) {
  std::vector<unsigned char> block(count < kFileCopyBlockSize ? count : kFileCopyBlockSize);
  while (*copied < count) {
    const uint32_t want = static_cast<uint32_t>(
        count - *copied < block.size() ? count - *copied : static_cast<uint32_t>(block.size()));
    uint32_t got = 0;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(fromOffset + *copied);
    if (from.view.bytes != nullptr) {
      const int64_t position = from.view.position;
      from.view.position = at.QuadPart;
      read_view(from, block.data(), want, &got);
      from.view.position = position;
    } else {
      if (!SetFilePointerEx(from.handle, at, nullptr, FILE_BEGIN) || !read_once(from, block.data(), want, &got))
        return false;
    }
    if (got == 0) return true;
    at.QuadPart = static_cast<LONGLONG>(toOffset + *copied);
    if (!SetFilePointerEx(to.handle, at, nullptr, FILE_BEGIN)) return false;
    uint32_t written = 0;
    const bool ok = write_all(to, block.data(), got, &written);
    *copied += written;
    if (!ok) return false;
    if (written < got) return fail_with(kErrorDiskFull);
  }
  return true;
}

}  // namespace

bool use_view(File &file) {
  auto &view = file.view;
  if (view.tried) return view.bytes != nullptr;
  view.tried = true;
  if (!file.disk || !file.writersExcluded) return false;
  const int64_t size = file_size(file.handle);
  // A view of an empty file cannot be made; one of a file larger than the
  // address space (a 32-bit process) cannot either.
  if (size <= 0 || static_cast<uint64_t>(size) > SIZE_MAX / 2) return false;
  LARGE_INTEGER zero{}, position{};
  if (!SetFilePointerEx(file.handle, zero, &position, FILE_CURRENT)) return false;
  HANDLE mapping = CreateFileMappingW(file.handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return false;
  void *bytes = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (bytes == nullptr) {
    CloseHandle(mapping);
    return false;
  }
  count_call(SystemCall::Map);
  view.mapping = mapping;
  view.bytes = static_cast<const unsigned char *>(bytes);
  view.length = static_cast<uint64_t>(size);
  view.position = position.QuadPart;
  return true;
}

void drop_view(File &file) {
  auto &view = file.view;
  if (view.bytes != nullptr) UnmapViewOfFile(view.bytes);
  if (view.mapping != nullptr) CloseHandle(view.mapping);
  view.bytes = nullptr;
  view.mapping = nullptr;
}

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
  if (!(file->access & kAccessWrite) && win32::use_view(*file)) {
    win32::read_view(*file, bytes, count, got);
    return true;
  }
  return file->disk ? win32::read_once(*file, bytes, count, got) : win32::read_stream(*file, bytes, count, got);
}

bool file_keeps_contents(File *file) { return file != nullptr && !(file->access & kAccessWrite) && win32::use_view(*file); }

bool file_copy_range(File *from, uint64_t fromOffset, File *to, uint64_t toOffset, uint32_t count, uint32_t *copied) {
  *copied = 0;
  if (from == nullptr || to == nullptr) return fail_with(kErrorInvalidHandle);
  if (!from->disk || !to->disk) return fail_with(kErrorInvalidFunction);
  if (take_injected_fault(FileOperation::Read) || take_injected_fault(FileOperation::Write)) return false;
  LARGE_INTEGER zero{}, fromPosition{}, toPosition{};
  if (!SetFilePointerEx(from->handle, zero, &fromPosition, FILE_CURRENT) ||
      !SetFilePointerEx(to->handle, zero, &toPosition, FILE_CURRENT))
    return false;
  bool ok = win32::block_copy(*from, fromOffset, *to, toOffset, count, copied);
  const DWORD error = GetLastError();
  ok = SetFilePointerEx(from->handle, fromPosition, nullptr, FILE_BEGIN) && ok;
  ok = SetFilePointerEx(to->handle, toPosition, nullptr, FILE_BEGIN) && ok;
  win32::note_batch_write(*to, ok, *copied, count);
  return ok || fail_with(error);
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
  return {load(SystemCall::Read), load(SystemCall::Write), load(SystemCall::Size), load(SystemCall::Map),
          load(SystemCall::Flush), load(SystemCall::LockHeld), 0};
}

}  // namespace platform
