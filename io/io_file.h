// IOFile: the record behind an I/O handle of the default I/O functions. One
// record type serves three back ends; its fields say which one owns it,
// tested in this order: a redirect entry (another module serves the path),
// a URL handle (a URL read through the net service), else a local file.
#pragma once

#include <cstdint>
#include <string>

#include "io/backend_methods.h"
#include "platform/net.h"
#include "zemiftif.h"

namespace platform {
struct File;
}  // namespace platform

struct RedirectEntry;

struct IOFile {
  RedirectEntry *redirect = nullptr;
  int32_t moduleHandle = 0;
  platform::File *file = nullptr;
  platform::NetHandle *internetHandle = nullptr;
  platform::NetHandle *urlHandle = nullptr;
  platform::NetLibrary *netModule = nullptr;
  decltype(platform::NetEntries::read) readEntry = nullptr;
  decltype(platform::NetEntries::seek) seekEntry = nullptr;
  uint32_t ftpFlag = 0;
  int32_t ftpPosition = 0;
  int32_t ftpEnd = 0;
  uint32_t writePending = 0;
  // The driver's current operation lets the file keep its writes together
  // (platform::file_begin_write_batch); carried over when the file is
  // opened again for writing.
  bool batching = false;
  // Held at full length: the length limit is the operating system's, which
  // reports a path too long (error 206) when the file is opened.
  std::u16string path;
  uint32_t requestedAccess = 0;
  uint32_t shareMode = 0;
};

// The table of the back end that owns the record.
inline const IOBackendMethods &IOFileBackend(const IOFile &record) {
  if (record.redirect != nullptr) return kRedirectMethods;
  if (record.urlHandle != nullptr) return kUrlMethods;
  return kLocalFileMethods;
}

// The record of a local file that the default functions opened: `io` is the
// default table and `handle` names such a file; else null.
IOFile *DefaultLocalRecord(const IOFns &io, int32_t handle);

// A local file opened for writing holds read access until its first write
// (local_file.cpp); this makes it hold the access asked for now. 0, or the
// code the first write would have met.
int32_t LocalGainWriteAccess(IOFile &record);

// A zero-filled record, or null with the last error set to "not enough memory".
IOFile *IOFileAllocate();
// Frees the record and what the URL branch opened for it; a local file
// stays open (its owner closes it first).
void IOFileRelease(IOFile *record);
