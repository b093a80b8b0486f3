/*
 * Keeps named documents in memory and hands out positive integer handles on them. Each handle has
 * its own position, access and sharing, while the bytes belong to the document that handles on the
 * same name share. The public operations take the mutex once and then rely on private helpers that
 * do not lock; the mutex is not recursive, so a helper must not call back into a public operation.
 * Documents stay in the name map after their last handle closes, until they are removed.
 */
#include "store.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "zemiftif.h"

namespace zemramn {
namespace {

// Documents and positions stay within what a signed 32-bit offset names.
constexpr uint32_t kLargestPosition = 0x7FFFFFFF;
constexpr int32_t kLargestHandle = 0x7FFFFFFF;
constexpr int32_t kSeekFromStart = 0, kSeekFromPosition = 1, kSeekFromEnd = 2;

// Two handles get along when each one's access is among the sharing the
// other allows, as Windows decides for files.
bool compatible(const OpenDocument &held, uint32_t access, uint32_t share) {
  // With a held handle that shares only kRead (1), a request for access 3 leaves 3 & ~1 = 2 and is
  // refused. The second half applies the same test the other way round.
  return (access & ~held.share) == 0 && (held.access & ~share) == 0;
}

}  // namespace

bool Store::shares_with(const Document *document, uint32_t access, uint32_t share) const {
  // Scans the handles of all documents; a document with no handle open passes.
  return std::all_of(handles_.begin(), handles_.end(), [&](const auto &entry) {
    return entry.second.document.get() != document || compatible(entry.second, access, share);
  });
}

bool Store::is_open(const Document *document) const {
  return std::any_of(handles_.begin(), handles_.end(),
                     [&](const auto &entry) { return entry.second.document.get() == document; });
}

int32_t Store::add_handle(OpenDocument open) {
  // Without this check the search below would never end once every number is taken.
  if (handles_.size() >= static_cast<size_t>(kLargestHandle)) return 0;
  while (handles_.count(next_) != 0) next_ = next_ == kLargestHandle ? 1 : next_ + 1;
  const int32_t handle = next_;
  // Running out of memory becomes 0 here, so that callers can undo their own steps; next_ has not
  // moved on by then.
  try {
    handles_.emplace(handle, std::move(open));
  } catch (const std::bad_alloc &) {
    return 0;
  }
  next_ = next_ == kLargestHandle ? 1 : next_ + 1;
  return handle;
}

// The pointer leads into the map and is good only while the lock is held and the handle stays
// open.
OpenDocument *Store::find(int32_t handle) {
  auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : &found->second;
}

int32_t Store::create(const std::u16string &name, bool exclusive, bool readOnly) {
  if (name.empty()) return kErrNotFound;
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t access = readOnly ? kRead : kRead | kWrite;
  const uint32_t share = kRead | kWrite;
  auto found = documents_.find(name);
  if (found != documents_.end()) {
    Document &document = *found->second;
    if (exclusive || !shares_with(&document, access, share)) return kErrCreateFailed;
    if (document.readOnly) return kErrAccessDenied;
    // The handle is made before the bytes are dropped, so a failure here leaves the old contents
    // whole.
    const int32_t handle = add_handle({found->second, access, share, false, 0});
    if (handle == 0) return kErrNoMemory;
    // Swapping with an empty vector gives the storage back, where clear() would keep it. Other
    // handles keep their positions, now past the end.
    std::vector<uint8_t>().swap(document.bytes);
    document.readOnly = readOnly;
    return handle;
  }
  // A create that fails leaves no document behind.
  auto document = std::make_shared<Document>();
  document->readOnly = readOnly;
  found = documents_.emplace(name, document).first;
  const int32_t handle = add_handle({document, access, share, false, 0});
  if (handle == 0) documents_.erase(found);
  return handle == 0 ? kErrNoMemory : handle;
}

int32_t Store::open(const std::u16string &name, uint32_t access, uint32_t share) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = documents_.find(name);
  if (found == documents_.end()) return kErrCannotOpen;
  const std::shared_ptr<Document> &document = found->second;
  // Opening a read-only document for writing succeeds without kWrite: access 3 becomes 1, and the
  // refusal shows at the first write. The bit goes before the sharing test, so it cannot clash
  // with a handle that denies writing.
  const bool writeRefused = document->readOnly && (access & kWrite) != 0;
  if (writeRefused) access &= ~kWrite;
  if (!shares_with(document.get(), access, share)) return kErrCannotOpen;
  const int32_t handle = add_handle({document, access, share, writeRefused, 0});
  return handle == 0 ? kErrNoMemory : handle;
}

int32_t Store::close(int32_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  return handles_.erase(handle) == 0 ? kErrInvalidHandle : 0;
}

int32_t Store::write(int32_t handle, const void *buffer, uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  OpenDocument *open = find(handle);
  if (open == nullptr) return kErrInvalidHandle;
  // Must come before the access test, which would also match, since open took kWrite away, and
  // would give the other code.
  if (open->writeRefused) return kErrWriteFailed;
  if ((open->access & kWrite) == 0) return kErrAccessDenied;
  if (count == 0) return 0;
  if (buffer == nullptr) return kErrWriteFailed;
  // A position never exceeds kLargestPosition, so the subtraction cannot wrap.
  if (count > kLargestPosition - open->position) return kErrDiskFull;
  std::vector<uint8_t> &bytes = open->document->bytes;
  const size_t end = size_t{open->position} + count;
  try {
    // Writing past the end fills the gap with zeros: 10 bytes, position 20 and count 5 give 25
    // bytes, with 10 to 19 zero.
    if (bytes.size() < end) bytes.resize(end);
  } catch (const std::bad_alloc &) {
    return kErrDiskFull;
  }
  std::memcpy(bytes.data() + open->position, buffer, count);
  open->position = static_cast<uint32_t>(end);
  return 0;
}

int32_t Store::read(int32_t handle, void *buffer, uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  OpenDocument *open = find(handle);
  if (open == nullptr) return kErrInvalidHandle;
  if ((open->access & kRead) == 0) return kErrAccessDenied;
  const std::vector<uint8_t> &bytes = open->document->bytes;
  // Reading at or past the end is no error, and is answered before the buffer is looked at.
  if (open->position >= bytes.size() || count == 0) return 0;
  if (buffer == nullptr) return kErrReadFailed;
  const uint32_t got = static_cast<uint32_t>(std::min<size_t>(count, bytes.size() - open->position));
  std::memcpy(buffer, bytes.data() + open->position, got);
  open->position += got;
  return static_cast<int32_t>(got);
}

int32_t Store::seek(int32_t handle, int32_t offset, int32_t origin) {
  std::lock_guard<std::mutex> lock(mutex_);
  OpenDocument *open = find(handle);
  if (open == nullptr) return kErrInvalidHandle;
  int64_t base = 0;
  switch (origin) {
    case kSeekFromStart: base = 0; break;
    case kSeekFromPosition: base = open->position; break;
    case kSeekFromEnd: base = static_cast<int64_t>(open->document->bytes.size()); break;
    default: return kErrNoSuchPage;
  }
  // Summed in 64 bits so that it cannot overflow. A target past the end is allowed and allocates
  // nothing until a write.
  const int64_t target = base + offset;
  if (target < 0 || target > kLargestPosition) return kErrSeekFailed;
  open->position = static_cast<uint32_t>(target);
  return static_cast<int32_t>(target);
}

int32_t Store::remove(const std::u16string &name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = documents_.find(name);
  if (found == documents_.end()) return kErrNotFound;
  // An open document cannot be removed, so its name stays taken while handles use it.
  if (is_open(found->second.get())) return kErrDeleteFailed;
  if (found->second->readOnly) return kErrAccessDenied;
  documents_.erase(found);
  return 0;
}

Store &TheStore() {
  static Store store;
  return store;
}

}  // namespace zemramn
