/*
 * Keeps one in-memory list of file calls, in the order their hooks reach the lock. Each hook
 * builds its entry before locking, and append adds it only while recording is on.
 */
#include "platform/file_recorder.h"

#include <mutex>
#include <utility>

namespace platform {

namespace {

// Calls of several threads land in one record, each whole.
std::mutex g_record_mutex;
std::vector<RecordedFileCall> g_record;

void append(RecordedFileCall call) {
  std::lock_guard<std::mutex> lock(g_record_mutex);
  // Tested again under the lock: a hook that began while recording was on may get here after
  // stop_file_recording, and its entry is then dropped.
  if (file_seam::recording()) g_record.push_back(std::move(call));
}

}  // namespace

void start_file_recording() {
  std::lock_guard<std::mutex> lock(g_record_mutex);
  g_record.clear();
  // Relaxed is enough, since the mutex orders access to g_record.
  file_seam::g_recording.store(true, std::memory_order_relaxed);
}

std::vector<RecordedFileCall> stop_file_recording() {
  std::lock_guard<std::mutex> lock(g_record_mutex);
  file_seam::g_recording.store(false, std::memory_order_relaxed);
  return std::exchange(g_record, {});
}

namespace file_seam {

std::atomic<bool> g_recording{false};

void record_write(const FileIdentity &file, uint64_t offset, const void *bytes, size_t count) {
  if (count == 0) return;
  RecordedFileCall call;
  call.kind = RecordedFileCall::Kind::Write;
  call.file = file;
  call.offset = offset;
  const auto *first = static_cast<const uint8_t *>(bytes);
  // Copied, so the entry holds when the caller reuses its buffer.
  call.bytes.assign(first, first + count);
  append(std::move(call));
}

void record_truncate(const FileIdentity &file, uint64_t size) {
  RecordedFileCall call;
  call.kind = RecordedFileCall::Kind::Truncate;
  call.file = file;
  call.offset = size;
  append(std::move(call));
}

void record_flush(const FileIdentity &file) {
  RecordedFileCall call;
  call.kind = RecordedFileCall::Kind::Flush;
  call.file = file;
  append(std::move(call));
}

void record_rename(const FileIdentity &moved, const FileIdentity &directory, const std::string &to) {
  RecordedFileCall call;
  call.kind = RecordedFileCall::Kind::Rename;
  call.file = moved;
  call.directory = directory;
  call.to = to;
  // The rename's place among the recorded flushes tells which of them came before it.
  append(std::move(call));
}

}  // namespace file_seam

}  // namespace platform
