/*
 * Creates and destroys I/O records, reporting allocation failure through the last error.
 */
#include "io/io_file.h"

#include <new>

#include "platform/files.h"
#include "platform/net.h"

IOFile *IOFileAllocate() {
  IOFile *record = new (std::nothrow) IOFile{};
  if (record == nullptr) platform::set_last_error(platform::kErrorNotEnoughMemory);
  return record;
}

void IOFileRelease(IOFile *record) {
  if (record == nullptr) return;
  if (const platform::NetEntries *net = platform::net_entries(record->netModule)) {
    // Both handles are closed before the library is freed, because the close entry comes from it.
    net->close(record->urlHandle);
    net->close(record->internetHandle);
  }
  platform::net_library_free(record->netModule);
  delete record;
}
