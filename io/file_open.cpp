// The path-taking default I/O functions on local files: create, open and
// delete, with the caller's flag words turned into the files service's
// access, share mode, disposition and attributes.
#include <string>

#include "io/file_functions.h"
#include "io/handle_table.h"
#include "io/io_file.h"
#include "io/local_path.h"
#include "io/url_file.h"
#include "platform/files.h"
#include "zemiftif.h"

namespace {

using platform::kAccessRead;
using platform::kAccessWrite;
using platform::kShareRead;
using platform::kShareWrite;

enum : uint32_t {
  kCreateReadOnly = 0x0001,
  kCreateHidden = 0x0002,
  kCreateSystem = 0x0004,
  kCreateNew = 0x8000,
  kOpenAccessMask = 0x3,
  kOpenShareMask = 0xF0,
  // The share field names what the handle refuses to others; any other
  // value, "deny none" among them, refuses nothing.
  kOpenShareExclusive = 0x10,
  kOpenShareDenyWrite = 0x20,
  kOpenShareDenyRead = 0x30
};

// What one create flag word asks of the files service, gathered so that FileCreateW can pass it on
// in a single call.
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
    {kCreateReadOnly, platform::kAttrReadOnly},
    {kCreateHidden, platform::kAttrHidden},
    {kCreateSystem, platform::kAttrSystem},
};

// Starts from read and write access with CreateAlways and lets each flag change its own part. For
// example, flags 0x8001 give read access only, kAttrReadOnly added to kAttrNormal, and CreateNew.
CreateRequest map_create_flags(uint32_t flags) {
  CreateRequest request{kAccessRead | kAccessWrite, platform::kAttrNormal, platform::Disposition::CreateAlways};
  if (flags & kCreateReadOnly) request.access = kAccessRead;
  for (const AttributeBit &bit : kCreateAttributes) {
    if (flags & bit.flag) request.attributes |= bit.attribute;
  }
  if (flags & kCreateNew) request.disposition = platform::Disposition::CreateNew;
  return request;
}

// Indexed by the two low flag bits; the mask keeps the index within 0 to 3, and the values 2 and 3
// both mean reading and writing.
constexpr uint32_t kOpenAccess[kOpenAccessMask + 1] = {kAccessRead, kAccessWrite, kAccessRead | kAccessWrite,
                                                       kAccessRead | kAccessWrite};

// Turns what the handle refuses into what it still allows: 0x20 denies writing, so kShareRead is
// left. The whole field is compared, not single bits, so 0x70 lands in the default and shares
// both.
uint32_t map_open_share(uint32_t flags) {
  switch (flags & kOpenShareMask) {
    case kOpenShareExclusive: return 0;
    case kOpenShareDenyWrite: return kShareRead;
    case kOpenShareDenyRead: return kShareWrite;
    default: return kShareRead | kShareWrite;
  }
}

// The record's file is open; the handle table takes the record, or both go.
int32_t hand_out(IOFile *record) {
  const int32_t handle = HandleTableAdd(record);
  if (handle > 0) return handle;
  // A record that UrlOpen took arrives here without going through file_open, hence the null test.
  if (record->file != nullptr) platform::file_close(record->file);
  IOFileRelease(record);
  // Set after the cleanup, so that MapLastError sees this error and not one the close or release
  // may have left.
  platform::set_last_error(platform::kErrorNotEnoughMemory);
  return MapLastError(kErrNoMemory);
}

int32_t fail_create(IOFile *record) {
  // Saved first because releasing the record may overwrite the thread's last error, which
  // MapLastError needs.
  const uint32_t error = platform::last_error();
  IOFileRelease(record);
  platform::set_last_error(error);
  return MapLastError(kErrCreateFailed);
}

}  // namespace

int32_t FileCreateW(const void *path, uint32_t, uint32_t, const void *, uint32_t flags) {
  // Allocated before the file is touched, so a failure here cannot empty an existing file through
  // CreateAlways.
  IOFile *record = IOFileAllocate();
  if (record == nullptr) return MapLastError(kErrNoMemory);
  std::u16string wide;
  std::string local;
  if (!ReadWidePath(path, &wide) || !LocalPathText(wide, &local)) return fail_create(record);
  const CreateRequest request = map_create_flags(flags);
  record->writePending = 0;
  record->file =
      platform::file_open(local, request.access, kShareRead | kShareWrite, request.disposition, request.attributes);
  if (record->file == nullptr) return fail_create(record);
  return hand_out(record);
}

int32_t FileOpenW(const void *path, uint32_t, uint32_t, const void *base, uint32_t flags) {
  IOFile *record = IOFileAllocate();
  if (record == nullptr) return MapLastError(kErrNoMemory);
  record->requestedAccess = kOpenAccess[flags & kOpenAccessMask];
  record->shareMode = map_open_share(flags);
  record->writePending = 0;
  uint32_t access = record->requestedAccess;
  // A request to write opens the file for reading only and is noted in writePending, while
  // requestedAccess keeps the full wish. Flags 0x22 thus open with kAccessRead and kShareRead,
  // with writePending 1.
  if (access & kAccessWrite) {
    access = kAccessRead;
    record->writePending = 1;
  }
  std::string local;
  if (!ReadWidePath(path, &record->path)) {
    IOFileRelease(record);
    return kErrCannotOpen;
  }
  // Must come before the scheme is stripped and the path is converted: a path taken here never
  // reaches the local file system.
  if (UrlOpen(*record, base)) return hand_out(record);
  StripFileScheme(&record->path);
  if (LocalPathText(record->path, &local)) {
    record->file = platform::file_open(local, access, record->shareMode, platform::Disposition::OpenExisting,
                                       platform::kAttrNormal);
  }
  // Also catches a path that LocalPathText refused, since file is then never assigned. Unlike
  // create, open returns one fixed code whatever the system error.
  if (record->file == nullptr) {
    IOFileRelease(record);
    return kErrCannotOpen;
  }
  return hand_out(record);
}

int32_t FileDeleteW(const void *path, int32_t) {
  std::u16string wide;
  std::string local;
  // Short-circuits, so the conversion runs only on a path that was read.
  if (!ReadWidePath(path, &wide) || !LocalPathText(wide, &local)) return MapLastError(kErrDeleteFailed);
  return platform::file_delete(local) ? 0 : MapLastError(kErrDeleteFailed);
}
