// The record behind platform::File on Windows, shared by the sources of the
// files service.
#pragma once

#include <cstdint>

#include "platform/files.h"

// Only the Windows build defines the record: the POSIX build, whose layer
// probe compiles every header of platform/ together, has its own.
#ifdef _WIN32

namespace platform {

// Windows keeps the position, the share modes and the attributes of the
// file itself; the record adds what the service answers without asking it.
// `disk`: a file on a disk, where one ReadFile reads all that is asked up to
// the end of the file; a pipe or a device may deliver less and is read in a
// loop.
// A write batch sends each write at once. Once one of its writes fails,
// `batchError` holds that error and the batch's later writes are refused
// with it, so that none of them reaches the file after the failed one.
struct File {
  void *handle = nullptr;  // the HANDLE, kept without <windows.h> here
  uint32_t access = 0;
  bool disk = false;
  FileIdentity identity;
  bool batching = false;
  uint32_t batchError = kErrorSuccess;
  // The share mode refuses writers; Windows holds every other handle to it.
  bool writersExcluded = false;
  bool readersExcluded = false;
  // A read-only handle that refuses writers reads the file from a view of
  // it (file_io.cpp), tried once at its first read or seek. While a view is
  // in use the handle keeps its own position and never moves Windows' one.
  struct {
    bool tried = false;
    void *mapping = nullptr;  // the file-mapping HANDLE
    const unsigned char *bytes = nullptr;
    uint64_t length = 0;
    int64_t position = 0;
  } view;
};

}  // namespace platform

#endif  // _WIN32
