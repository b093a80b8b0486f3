// The redirect back end: every operation on a path that another module
// serves goes to that module's table, with the module's own handle in place
// of the I/O handle, and its result comes back unchanged.
//
// A module reports through its results alone: the thread's last error holds
// nothing of what it did, only what some earlier call left there. So where
// the module fails or lacks an entry, the code is the fallback itself, not
// that stale error mapped.
#include "io/redirect_file.h"

#include <utility>

#include "io/backend_methods.h"
#include "io/file_functions.h"
#include "io/handle_table.h"
#include "io/io_file.h"
#include "io/redirect.h"
#include "platform/files.h"
#include "support/iocall.h"
#include "zemiftif.h"

namespace {

const IOFns &table_of(const IOFile &record) { return *record.redirect->table; }

int32_t redirect_close(IOFile &record) {
  const IOFns &table = table_of(record);
  return table.close == nullptr ? kErrNotSupported : table.close(record.moduleHandle);
}

// The module has ended its handle whatever its close answered; only a
// module without a close keeps the record.
bool redirect_close_ends(const IOFile &record) { return table_of(record).close != nullptr; }

int32_t redirect_write(IOFile &record, const void *buffer, uint32_t count) {
  const IOFns &table = table_of(record);
  return table.write == nullptr ? kErrNotSupported : table.write(record.moduleHandle, buffer, count);
}

int32_t redirect_read(IOFile &record, void *buffer, uint32_t count) {
  const IOFns &table = table_of(record);
  return table.read == nullptr ? kErrNotSupported : table.read(record.moduleHandle, buffer, count);
}

int32_t redirect_seek(IOFile &record, int32_t offset, int32_t origin) {
  const IOFns &table = table_of(record);
  return table.seek == nullptr ? kErrNotSupported : table.seek(record.moduleHandle, offset, origin);
}

// The module's handle is open: the handle table takes the record, or the
// module's document is closed again and the record goes.
int32_t hand_out(IOFile *record, int32_t moduleHandle, int32_t failure) {
  if (moduleHandle <= 0) {
    IOFileRelease(record);
    return failure;
  }
  record->moduleHandle = moduleHandle;
  const int32_t handle = HandleTableAdd(record);
  if (handle > 0) return handle;
  redirect_close(*record);
  IOFileRelease(record);
  platform::set_last_error(platform::kErrorNotEnoughMemory);
  return MapLastError(kErrNoMemory);
}

}  // namespace

const IOBackendMethods kRedirectMethods = {redirect_close, redirect_write, redirect_read, redirect_seek,
                                           redirect_close_ends};

int32_t RedirectCreate(IOFile *record, std::u16string path, uint32_t mode, uint32_t creator, const void *base,
                       uint32_t flags) {
  record->path = std::move(path);
  const IOFns &table = table_of(*record);
  const int32_t moduleHandle = table.create == nullptr
                                   ? kErrNotSupported
                                   : IOCallCreate(table, record->path.c_str(), mode, creator, base, flags);
  return hand_out(record, moduleHandle, kErrCreateFailed);
}

int32_t RedirectOpen(IOFile *record, uint32_t mode, uint32_t creator, const void *base, uint32_t flags) {
  const IOFns &table = table_of(*record);
  const int32_t moduleHandle =
      table.open == nullptr ? kErrCannotOpen : IOCallOpen(table, record->path.c_str(), mode, creator, base, flags);
  return hand_out(record, moduleHandle, kErrCannotOpen);
}

int32_t RedirectDelete(const RedirectEntry &entry, const std::u16string &path, int32_t arg) {
  return entry.table->remove == nullptr ? kErrNotSupported : IOCallDelete(*entry.table, path.c_str(), arg);
}
