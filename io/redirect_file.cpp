// The redirect back end: every operation on a path that another module
// serves goes to that module's table, with the module's own handle in place
// of the I/O handle, and its result comes back unchanged.
//
// Where the module lacks an entry, or fails a create, the code is the one
// MapLastError gives for the thread's last error with the fallback of that
// operation; a module's own failure code is not passed on.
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

int32_t not_supported() { return MapLastError(kErrNotSupported); }

int32_t redirect_close(IOFile &record) {
  const IOFns &table = table_of(record);
  return table.close == nullptr ? not_supported() : table.close(record.moduleHandle);
}

// The module has ended its handle whatever its close answered; only a
// module without a close keeps the record.
bool redirect_close_ends(const IOFile &record) { return table_of(record).close != nullptr; }

int32_t redirect_write(IOFile &record, const void *buffer, uint32_t count) {
  const IOFns &table = table_of(record);
  return table.write == nullptr ? not_supported() : table.write(record.moduleHandle, buffer, count);
}

int32_t redirect_read(IOFile &record, void *buffer, uint32_t count) {
  const IOFns &table = table_of(record);
  return table.read == nullptr ? not_supported() : table.read(record.moduleHandle, buffer, count);
}

int32_t redirect_seek(IOFile &record, int32_t offset, int32_t origin) {
  const IOFns &table = table_of(record);
  return table.seek == nullptr ? not_supported() : table.seek(record.moduleHandle, offset, origin);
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
  return hand_out(record, moduleHandle, MapLastError(kErrCreateFailed));
}

int32_t RedirectOpen(IOFile *record, uint32_t mode, uint32_t creator, const void *base, uint32_t flags) {
  const IOFns &table = table_of(*record);
  const int32_t moduleHandle =
      table.open == nullptr ? kErrCannotOpen : IOCallOpen(table, record->path.c_str(), mode, creator, base, flags);
  return hand_out(record, moduleHandle, kErrCannotOpen);
}

int32_t RedirectDelete(const RedirectEntry &entry, const std::u16string &path, int32_t arg) {
  return entry.table->remove == nullptr ? not_supported() : IOCallDelete(*entry.table, path.c_str(), arg);
}
