// Knowing a handle of the default functions for a local file, whose record
// the driver may ask for more than the table offers.
#include "io/file_functions.h"
#include "io/handle_table.h"
#include "io/io_file.h"

namespace {

bool default_table(const IOFns &io) {
  const bool defaultOpen = io.open == FileOpenW || io.open == FileOpenA;
  const bool defaultCreate = io.create == FileCreateW || io.create == FileCreateA;
  return defaultOpen && defaultCreate && io.close == FileClose;
}

}  // namespace

IOFile *DefaultLocalRecord(const IOFns &io, int32_t handle) {
  if (!default_table(io)) return nullptr;
  IOFile *record = HandleTableLookup(handle);
  if (record == nullptr || &IOFileBackend(*record) != &kLocalFileMethods || record->file == nullptr) return nullptr;
  return record;
}
