#include "platform/posix/share_modes.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "platform/files.h"
#include "platform/posix/file_errors.h"

namespace platform::posix {

namespace {

struct Holder {
  const void *owner;
  uint32_t access;
  uint32_t share;
};

struct OpenFile {
  std::vector<Holder> holders;
};

std::mutex g_share_mutex;
std::map<FileKey, OpenFile> g_holders;

uint32_t shares_needed(uint32_t access) {
  uint32_t needed = 0;
  if (access & kAccessRead) needed |= kShareRead;
  if (access & kAccessWrite) needed |= kShareWrite;
  return needed;
}

// Across processes each handle publishes what it holds and what it refuses
// as shared locks on four bytes far beyond any 32-bit file position:
//   read access, write access, refuses readers, refuses writers.
// A newcomer first publishes its own bytes and then probes the bytes that
// would forbid it. Publishing before probing means two racing opens that
// exclude each other cannot both succeed (at worst both fail).
constexpr off_t kLockBase = off_t{1} << 62;
enum LockByte : off_t { kHoldsRead = 0, kHoldsWrite = 1, kRefusesRead = 2, kRefusesWrite = 3 };
constexpr off_t kLockByteCount = kRefusesWrite + 1;

enum class LockResult { Ok, Conflict, Unsupported };

LockResult lock_call(int fd, int command, short type, off_t byte, short *found = nullptr) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockBase + byte;
  lock.l_len = 1;
  if (fcntl(fd, command, &lock) != 0) {
    if (errno == EAGAIN || errno == EACCES) return LockResult::Conflict;
    return LockResult::Unsupported;
  }
  if (found != nullptr) *found = lock.l_type;
  return LockResult::Ok;
}

LockResult publish(int fd, off_t byte) { return lock_call(fd, F_OFD_SETLK, F_RDLCK, byte); }

// Another description holds a lock on `byte` when an exclusive lock there
// would be refused.
LockResult probe(int fd, off_t byte) {
  short found = F_UNLCK;
  LockResult result = lock_call(fd, F_OFD_GETLK, F_WRLCK, byte, &found);
  if (result != LockResult::Ok) return result;
  return found == F_UNLCK ? LockResult::Ok : LockResult::Conflict;
}

void withdraw(int fd) {
  struct flock lock = {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockBase;
  lock.l_len = kLockByteCount;
  fcntl(fd, F_OFD_SETLK, &lock);
}

// Takes `step` over the bytes in order; the first that is not Ok withdraws
// every lock of `fd` and is the answer.
LockResult each_byte(int fd, const std::vector<off_t> &bytes, LockResult (*step)(int, off_t)) {
  for (off_t byte : bytes) {
    const LockResult result = step(fd, byte);
    if (result != LockResult::Ok) {
      withdraw(fd);
      return result;
    }
  }
  return LockResult::Ok;
}

// Filesystems without open-file-description locks leave only the
// in-process table in force; that is the Unsupported answer.
LockResult claim_across_processes(int fd, uint32_t access, uint32_t share) {
  const uint32_t needed = shares_needed(access);
  std::vector<off_t> mine;
  std::vector<off_t> forbidding;
  if (needed & kShareRead) mine.push_back(kHoldsRead), forbidding.push_back(kRefusesRead);
  if (needed & kShareWrite) mine.push_back(kHoldsWrite), forbidding.push_back(kRefusesWrite);
  if (!(share & kShareRead)) mine.push_back(kRefusesRead), forbidding.push_back(kHoldsRead);
  if (!(share & kShareWrite)) mine.push_back(kRefusesWrite), forbidding.push_back(kHoldsWrite);

  const LockResult published = each_byte(fd, mine, publish);
  if (published != LockResult::Ok) return published;
  return each_byte(fd, forbidding, probe);
}

}  // namespace

bool share_conflict(uint32_t access, uint32_t share, uint32_t held_access, uint32_t held_share) {
  return (shares_needed(access) & ~held_share) != 0 || (shares_needed(held_access) & ~share) != 0;
}

bool share_claim(int fd, const FileKey &key, uint32_t access, uint32_t share, const void *owner,
                 bool *acrossProcesses) {
  std::lock_guard<std::mutex> lock(g_share_mutex);
  auto found = g_holders.find(key);
  if (found != g_holders.end()) {
    for (const Holder &held : found->second.holders) {
      if (share_conflict(access, share, held.access, held.share)) return fail_with(kErrorSharingViolation);
    }
  }
  const LockResult published = claim_across_processes(fd, access, share);
  if (published == LockResult::Conflict) return fail_with(kErrorSharingViolation);
  try {
    OpenFile &file = g_holders[key];
    file.holders.push_back({owner, access, share});
    if (acrossProcesses != nullptr) *acrossProcesses = published == LockResult::Ok;
  } catch (...) {
    auto left = g_holders.find(key);
    if (left != g_holders.end() && left->second.holders.empty()) g_holders.erase(left);
    withdraw(fd);
    return fail_with(kErrorNotEnoughMemory);
  }
  return true;
}

void share_release(const FileKey &key, const void *owner) {
  std::lock_guard<std::mutex> lock(g_share_mutex);
  auto found = g_holders.find(key);
  if (found == g_holders.end()) return;
  std::erase_if(found->second.holders, [owner](const Holder &held) { return held.owner == owner; });
  if (found->second.holders.empty()) g_holders.erase(found);
}

bool share_writers_refused(int fd, const FileKey &key) {
  {
    std::lock_guard<std::mutex> lock(g_share_mutex);
    auto found = g_holders.find(key);
    if (found != g_holders.end()) {
      for (const Holder &held : found->second.holders)
        if (!(held.share & kShareWrite)) return true;
    }
  }
  return probe(fd, kRefusesWrite) == LockResult::Conflict;
}

bool share_is_held(const FileKey &key) {
  std::lock_guard<std::mutex> lock(g_share_mutex);
  return g_holders.count(key) != 0;
}

bool share_is_held_anywhere(int fd) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockBase;
  lock.l_len = kLockByteCount;
  return fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

}  // namespace platform::posix
