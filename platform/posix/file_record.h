// The record behind platform::File, shared by the sources of the files
// service.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "platform/posix/share_modes.h"

namespace platform {

namespace posix {

// Bytes [start, start + length) of the file as they stood at write
// generation `generation`; a length of 0 holds nothing.
struct ReadAhead {
  int64_t start = 0;
  uint32_t length = 0;
  uint64_t generation = 0;
  unsigned char bytes[kFileReadAheadSize];
};

}  // namespace posix

// A regular file is read and written at `position` with pread and pwrite, so
// that a seek costs no system call; its descriptor's own offset stays unused.
// Anything else (a FIFO, a device) may not be positioned and goes through
// the descriptor's offset with read, write and lseek.
struct File {
  int fd = -1;
  uint32_t access = 0;
  posix::FileKey key{};
  bool positioned = false;
  int64_t position = 0;
  posix::WriteGeneration *generation = nullptr;
  posix::ReadAhead ahead;
};

}  // namespace platform
