// A table of version 4 takes the UTF-16 path as it is; any other version takes
// it in the ANSI code page. Only the path is converted.
#include "support/iocall.h"

#include <new>
#include <string>

#include "support/strings.h"

namespace {

bool takes_wide_paths(const IOFns &io) { return (io.version & 0xFFFFu) == kIOFnsWide; }

// Calls `entry` with the path in the table's form. The narrow copy lives until
// the entry returns.
template <typename Call>
int32_t with_table_path(const IOFns &io, const char16_t *path, Call entry) {
  if (takes_wide_paths(io) || path == nullptr) return entry(static_cast<const void *>(path));
  try {
    std::string narrow = ToNarrowString(std::u16string(path));
    return entry(static_cast<const void *>(narrow.c_str()));
  } catch (const std::bad_alloc &) {
    return kErrNoMemory;
  }
}

}  // namespace

int32_t IOCallCreate(const IOFns &io, const char16_t *path, uint32_t mode, uint32_t creator, const void *base,
                     uint32_t flags) {
  return with_table_path(io, path, [&](const void *p) { return io.create(p, mode, creator, base, flags); });
}

int32_t IOCallOpen(const IOFns &io, const char16_t *path, uint32_t mode, uint32_t creator, const void *base,
                   uint32_t flags) {
  return with_table_path(io, path, [&](const void *p) { return io.open(p, mode, creator, base, flags); });
}

int32_t IOCallDelete(const IOFns &io, const char16_t *path, int32_t arg) {
  return with_table_path(io, path, [&](const void *p) { return io.remove(p, arg); });
}
