// Test seam: a record of every call of the files service that changes what
// a power cut may leave on the disk. The power-cut tests run an edit with
// recording on and build, from the record, every state the disk may hold
// when the power goes at any moment: what was flushed stays, what was
// written since may be there or not, in part, by sectors.
//
// A back end records what it hands the kernel, after the kernel took it:
// each write system call with the bytes it wrote (the waiting runs of
// file_io.cpp as they go out, not as the driver asked for them), each
// flush that succeeded, each truncation and each rename. The POSIX back end
// records; the Windows one records nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace platform {

struct RecordedFileCall {
  enum class Kind { Write, Truncate, Flush, Rename };
  Kind kind = Kind::Write;
  // The file written, truncated or flushed (a directory, for the flush that
  // makes a rename last), or the file a rename moved.
  FileIdentity file;
  uint64_t offset = 0;         // Write: where the bytes start; Truncate: the new size
  std::vector<uint8_t> bytes;  // Write
  // Rename: the directory that holds the new name, and the new name as the
  // call gave it to the kernel.
  FileIdentity directory;
  std::string to;
};

// Starts a record, dropping any earlier one.
void start_file_recording();
// Ends the record and hands it over, in the order the calls were made.
std::vector<RecordedFileCall> stop_file_recording();

namespace file_seam {

// The back ends' hooks. Off, each costs its caller one relaxed atomic load.
extern std::atomic<bool> g_recording;
inline bool recording() { return g_recording.load(std::memory_order_relaxed); }

void record_write(const FileIdentity &file, uint64_t offset, const void *bytes, size_t count);
void record_truncate(const FileIdentity &file, uint64_t size);
void record_flush(const FileIdentity &file);
void record_rename(const FileIdentity &moved, const FileIdentity &directory, const std::string &to);

}  // namespace file_seam

}  // namespace platform
