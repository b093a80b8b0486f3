// The path-taking default I/O functions: create, open and delete. A path
// that another module serves goes to that module (redirect_file.cpp); any
// other is a local file, with the caller's flag words turned into the files
// service's access, share mode, disposition and attributes.
#include <string>
#include <utility>

#include "io/file_functions.h"
#include "io/handle_table.h"
#include "io/io_file.h"
#include "io/local_path.h"
#include "io/redirect.h"
#include "io/redirect_file.h"
#include "io/url_file.h"
#include "platform/files.h"
#include "zemiftif.h"

namespace {

using platform::kAccessRead;
using platform::kAccessWrite;
using platform::kShareRead;
using platform::kShareWrite;

// Holds no share mode, because FileCreateW lets others read and write whatever the flags say.
struct CreateRequest {
  uint32_t access;
  uint32_t attributes;
  platform::Disposition disposition;
};

struct AttributeBit {
  uint32_t flag;
  uint32_t attribute;
};

constexpr AttributeBit kCreateAttributes[] = {
    {kIOCreateReadOnly, platform::kAttrReadOnly},
    {kIOCreateHidden, platform::kAttrHidden},
    {kIOCreateSystem, platform::kAttrSystem},
};

// Starts from read and write access with CreateAlways, and the flags change that.
// kIOCreateReadOnly counts twice, as access and as attribute: together with kIOCreateNew it yields
// kAccessRead, kAttrNormal | kAttrReadOnly and CreateNew.
CreateRequest map_create_flags(uint32_t flags) {
  CreateRequest request{kAccessRead | kAccessWrite, platform::kAttrNormal, platform::Disposition::CreateAlways};
  if (flags & kIOCreateReadOnly) request.access = kAccessRead;
  for (const AttributeBit &bit : kCreateAttributes) {
    if (flags & bit.flag) request.attributes |= bit.attribute;
  }
  if (flags & kIOCreateNew) request.disposition = platform::Disposition::CreateNew;
  return request;
}

// Indexed by the masked access bits, so a size of mask + 1 keeps the index inside the table; the
// last two entries both mean read and write.
constexpr uint32_t kOpenAccess[kIOOpenAccessMask + 1] = {kAccessRead, kAccessWrite, kAccessRead | kAccessWrite,
                                                         kAccessRead | kAccessWrite};

// The flags say what others are denied, the result what they may still do: kIOOpenShareDenyWrite
// gives kShareRead. A value without a case shares both.
uint32_t map_open_share(uint32_t flags) {
  switch (flags & kIOOpenShareMask) {
    case kIOOpenShareExclusive: return 0;
    case kIOOpenShareDenyWrite: return kShareRead;
    case kIOOpenShareDenyRead: return kShareWrite;
    default: return kShareRead | kShareWrite;
  }
}

// The record's file is open; the handle table takes the record, or both go.
int32_t hand_out(IOFile *record) {
  const int32_t handle = HandleTableAdd(record);
  if (handle > 0) return handle;
  // IOFileRelease leaves a local file open, so it has to be closed here, while the record still
  // names it.
  if (record->file != nullptr) platform::file_close(record->file);
  IOFileRelease(record);
  // Set after the clean-up, whose calls may leave another error behind. MapLastError has a row for
  // this error, so the row's code is returned and not the fallback.
  platform::set_last_error(platform::kErrorNotEnoughMemory);
  return MapLastError(kErrNoMemory);
}

int32_t fail_create(IOFile *record) {
  // Saved before the release, which may overwrite it, so that MapLastError and the caller still
  // see why the create failed.
  const uint32_t error = platform::last_error();
  IOFileRelease(record);
  platform::set_last_error(error);
  return MapLastError(kErrCreateFailed);
}

}  // namespace

int32_t FileCreateW(const void *path, uint32_t mode, uint32_t creator, const void *base, uint32_t flags) {
  IOFile *record = IOFileAllocate();
  if (record == nullptr) return MapLastError(kErrNoMemory);
  std::u16string wide;
  std::string local;
  if (!ReadWidePath(path, &wide)) return fail_create(record);
  // Asked with the path as the caller wrote it, before any conversion to a local one. After a
  // match nothing here touches the record again; mode, creator and base matter only on that route.
  if (RedirectResolve(record, wide.c_str()) != nullptr) {
    return RedirectCreate(record, std::move(wide), mode, creator, base, flags);
  }
  if (!LocalPathText(wide, &local)) return fail_create(record);
  const CreateRequest request = map_create_flags(flags);
  // The file is opened with its final access at once, so the first write needs no re-open.
  record->writePending = 0;
  record->file =
      platform::file_open(local, request.access, kShareRead | kShareWrite, request.disposition, request.attributes);
  // An existing file under CreateNew has no row in MapLastError, so the caller gets
  // kErrCreateFailed.
  if (record->file == nullptr) return fail_create(record);
  // Its edits check that the name still leads to it (FileStillNamed).
  record->path = std::move(wide);
  return hand_out(record);
}

int32_t FileOpenW(const void *path, uint32_t mode, uint32_t creator, const void *base, uint32_t flags) {
  IOFile *record = IOFileAllocate();
  if (record == nullptr) return MapLastError(kErrNoMemory);
  // Access and share mode are kept in the record because reopen_for_write needs both again at the
  // first write.
  record->requestedAccess = kOpenAccess[flags & kIOOpenAccessMask];
  record->shareMode = map_open_share(flags);
  record->writePending = 0;
  uint32_t access = record->requestedAccess;
  // An open for read and write keeps both bits in requestedAccess but opens with kAccessRead;
  // writePending then makes local_write open the file again.
  if (access & kAccessWrite) {
    access = kAccessRead;
    record->writePending = 1;
  }
  std::string local;
  if (!ReadWidePath(path, &record->path)) {
    IOFileRelease(record);
    return kErrCannotOpen;
  }
  if (RedirectResolve(record, record->path.c_str()) != nullptr) return RedirectOpen(record, mode, creator, base, flags);
  if (UrlOpen(*record, base)) return hand_out(record);
  // Changes the stored path itself, so the later re-open for writing uses the same stripped name.
  StripFileScheme(&record->path);
  // A writer that a holder of the file refuses is refused now, not at its
  // first write, and with the code that says why.
  if ((record->requestedAccess & kAccessWrite) && LocalPathText(record->path, &local) &&
      platform::file_writers_refused(local)) {
    IOFileRelease(record);
    return kErrSharingViolation;
  }
  // Converted here as well, because an open for reading skips the conversion above. If it fails,
  // the file stays null and the check below reports it.
  if (LocalPathText(record->path, &local)) {
    record->file = platform::file_open(local, access, record->shareMode, platform::Disposition::OpenExisting,
                                       platform::kAttrNormal);
  }
  if (record->file == nullptr) {
    IOFileRelease(record);
    return kErrCannotOpen;
  }
  return hand_out(record);
}

int32_t FileDeleteW(const void *path, int32_t arg) {
  std::u16string wide;
  std::string local;
  if (!ReadWidePath(path, &wide)) return MapLastError(kErrDeleteFailed);
  // A delete has no record, so null is passed and only the entry comes back; arg is used on this
  // route alone.
  if (const RedirectEntry *entry = RedirectResolve(nullptr, wide.c_str())) return RedirectDelete(*entry, wide, arg);
  if (!LocalPathText(wide, &local)) return MapLastError(kErrDeleteFailed);
  return platform::file_delete(local) ? 0 : MapLastError(kErrDeleteFailed);
}
