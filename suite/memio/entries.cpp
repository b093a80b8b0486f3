// The module's I/O function table: the entries a host or the driver calls,
// their flag words turned into what the store asks for. No exception leaves
// an entry; memory that runs out becomes the entry's code for it.
#include <cstdint>
#include <string>

#include "store.h"
#include "zemramn.h"

namespace {

using zemramn::kRead;
using zemramn::kWrite;

constexpr uint32_t kOpenAccess[kIOOpenAccessMask + 1] = {kRead, kWrite, kRead | kWrite, kRead | kWrite};

uint32_t open_share(uint32_t flags) {
  switch (flags & kIOOpenShareMask) {
    case kIOOpenShareExclusive: return 0;
    case kIOOpenShareDenyWrite: return kRead;
    case kIOOpenShareDenyRead: return kWrite;
    default: return kRead | kWrite;
  }
}

// A document's name as the caller wrote it; empty for a null path.
std::u16string name_of(const void *path) {
  return path == nullptr ? std::u16string{} : std::u16string(static_cast<const char16_t *>(path));
}

// Runs `call` and turns any exception (memory for a name or a handle, a lock
// that cannot be taken) into `failure`.
template <typename Call>
int32_t guarded(int32_t failure, Call call) {
  try {
    return call();
  } catch (...) {
    return failure;
  }
}

int32_t create_document(const void *path, uint32_t, uint32_t, const void *, uint32_t flags) {
  return guarded(kErrNoMemory, [&] {
    return zemramn::TheStore().create(name_of(path), (flags & kIOCreateNew) != 0, (flags & kIOCreateReadOnly) != 0);
  });
}

int32_t open_document(const void *path, uint32_t, uint32_t, const void *, uint32_t flags) {
  return guarded(kErrNoMemory, [&] {
    const std::u16string name = name_of(path);
    if (name.empty()) return int32_t{kErrCannotOpen};
    return zemramn::TheStore().open(name, kOpenAccess[flags & kIOOpenAccessMask], open_share(flags));
  });
}

int32_t delete_document(const void *path, int32_t) {
  return guarded(kErrNoMemory, [&] { return zemramn::TheStore().remove(name_of(path)); });
}

// A handle of 0 names no document; closing it does nothing, as with the
// driver's local functions.
int32_t close_document(int32_t handle) {
  return guarded(kErrCloseFailed, [&] { return handle == 0 ? 0 : zemramn::TheStore().close(handle); });
}

int32_t write_document(int32_t handle, const void *buffer, uint32_t count) {
  return guarded(kErrWriteFailed, [&] { return zemramn::TheStore().write(handle, buffer, count); });
}

int32_t read_document(int32_t handle, void *buffer, uint32_t count) {
  return guarded(kErrReadFailed, [&] { return zemramn::TheStore().read(handle, buffer, count); });
}

int32_t seek_document(int32_t handle, int32_t offset, int32_t origin) {
  return guarded(kErrSeekFailed, [&] { return zemramn::TheStore().seek(handle, offset, origin); });
}

const IOFns kTable = {kIOFnsWide,     create_document, delete_document, open_document,  close_document,
                      write_document, read_document,   seek_document,   {0, 0, 0, 0, 0}};

}  // namespace

extern "C" ZEMR_API const IOFns *RIOGetIOFuncsW(void) { return &kTable; }
