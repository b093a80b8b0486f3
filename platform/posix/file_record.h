// The record behind platform::File, shared by the sources of the files
// service.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "platform/posix/share_modes.h"

namespace platform {

namespace posix {

// Bytes [start, start + length) of the file; a length of 0 holds nothing.
struct ReadAhead {
  int64_t start = 0;
  uint32_t length = 0;
  unsigned char bytes[kFileReadAheadSize];
};

// The whole file mapped for reading, once a small read asked for it.
struct Mapping {
  const unsigned char *bytes = nullptr;
  uint64_t length = 0;
  bool tried = false;
};

// The most bytes that wait in a handle to reach the file together: a
// directory with its values, or the room a page reserves in front of its
// data.
constexpr uint32_t kFilePendingSize = 4096;

// Bytes written at [at, at + length) that have not reached the file yet
// (file_io.cpp says which may wait).
struct PendingRun {
  int64_t at = 0;
  uint32_t length = 0;
  unsigned char bytes[kFilePendingSize];
  int64_t end() const { return at + length; }
};

}  // namespace posix

// A regular file is read and written at `position` with pread and pwrite, so
// that a seek costs no system call; its descriptor's own offset stays unused.
// Anything else (a FIFO, a device) may not be positioned and goes through
// the descriptor's offset with read, write and lseek.
//
// `writersExcluded`: no other handle, of this process or of another process
// using this library, can write the file while this one is open, because
// this handle's share mode refuses writers and the refusal is published
// across processes. Only then does the handle keep bytes of the file
// (`ahead`, `map`) and its size (`size`) between calls; otherwise every read
// and every size asked for comes from the file as it is.
struct File {
  int fd = -1;
  uint32_t access = 0;
  posix::FileKey key{};
  bool positioned = false;
  int64_t position = 0;
  bool writersExcluded = false;
  // The same of readers: nobody else can read the file while this handle
  // holds it.
  bool readersExcluded = false;
  int64_t size = 0;
  posix::Mapping map;
  posix::PendingRun pending;
  // Between file_begin_write_batch and file_end_write_batch.
  bool batching = false;
  posix::ReadAhead ahead;
  // Whether the file lies on a file system that copies on its server: -1
  // until a copy to the file asks.
  int remote = -1;
};

}  // namespace platform
