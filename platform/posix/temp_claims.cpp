// Claimed names on POSIX. A directory can be opened for reading only, so its
// locks are shared ones: any number of claims, and a sweep that asks (F_OFD_GETLK)
// whether anyone holds the byte of a name. Sweeps exclude each other with an
// exclusive lock on a byte of the file they are about to remove, and a
// creator never makes a file where a name exists, so the only file a sweep
// can remove is the abandoned one it looked at.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "platform/file_names.h"
#include "platform/posix/file_errors.h"
#include "platform/posix/file_flush.h"
#include "platform/posix/file_record.h"
#include "platform/posix/share_modes.h"
#include "platform/posix/temp_claims.h"

namespace platform::posix {

namespace {

// Far beyond any file position, below the files' share-mode bytes (2^62 on).
constexpr off_t kClaimBase = off_t{1} << 61;
constexpr uint64_t kClaimByteMask = (uint64_t{1} << 40) - 1;
// The byte of a file that a sweep holds while it removes the file.
constexpr off_t kSweepByte = (off_t{1} << 62) - 1;

// FNV-1a: the same byte for the same name in every process. A name beside
// a target is claimed by its salt alone, so that one lock claims every name
// of a batch (temp_batch_begin). Two names that share a byte only make an
// abandoned file look held, and it stays.
off_t claim_byte(const std::string &name) {
  const std::string key = is_temp_name_beside(name) ? temp_salt_of(name) : name;
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
  return kClaimBase + static_cast<off_t>(hash & kClaimByteMask);
}

std::string name_part(const std::string &path) { return path.substr(path.rfind('/') + 1); }

std::string folder_of(const std::string &path) {
  const std::string directory = directory_of(path);
  return directory.empty() ? "." : directory;
}

bool lock_byte(int fd, short type, off_t byte, int command = F_OFD_SETLK) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return fcntl(fd, command, &lock) == 0;
}

// True when some description holds the byte, or when that cannot be told.
bool byte_is_held(int fd, off_t byte) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

// The claims of this process: per directory one descriptor, whose locks are
// the claims of the names in it, counted so that one name claimed twice
// stays claimed until both let go.
struct Directory {
  int fd = -1;
  std::map<off_t, int> bytes;
};

struct Claims {
  std::mutex mutex;
  std::map<FileKey, Directory> directories;
};

// Never destroyed: a claim may end while static objects are torn down.
Claims &claims() {
  static Claims *table = new Claims;
  return *table;
}

}  // namespace

bool claim_name(const std::string &path) {
  const int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail_errno();
  struct stat status;
  if (fstat(fd, &status) != 0) {
    const bool failed = fail_errno();
    close(fd);
    return failed;
  }
  const off_t byte = claim_byte(name_part(path));
  // A name that a live process claims is taken, even while no file has it:
  // it may be between two of its uses.
  if (byte_is_held(fd, byte)) {
    close(fd);
    return fail_with(kErrorFileExists);
  }
  Claims &table = claims();
  std::lock_guard<std::mutex> guard(table.mutex);
  Directory &directory = table.directories[{status.st_dev, status.st_ino}];
  if (directory.fd < 0) {
    directory.fd = fd;
  } else {
    close(fd);
  }
  // A file system without these locks keeps the claim in this table alone,
  // and its sweeps remove nothing.
  if (directory.bytes[byte]++ == 0) lock_byte(directory.fd, F_RDLCK, byte);
  return true;
}

bool claim_again(const std::string &path) {
  Claims &table = claims();
  std::lock_guard<std::mutex> guard(table.mutex);
  struct stat status;
  if (stat(folder_of(path).c_str(), &status) != 0) return fail_errno();
  auto found = table.directories.find({status.st_dev, status.st_ino});
  if (found == table.directories.end()) return fail_with(kErrorInvalidParameter);
  auto held = found->second.bytes.find(claim_byte(name_part(path)));
  if (held == found->second.bytes.end()) return fail_with(kErrorInvalidParameter);
  ++held->second;
  return true;
}

void release_name(const std::string &path) {
  Claims &table = claims();
  std::lock_guard<std::mutex> guard(table.mutex);
  if (table.directories.empty()) return;
  struct stat status;
  if (stat(folder_of(path).c_str(), &status) != 0) return;
  auto found = table.directories.find({status.st_dev, status.st_ino});
  if (found == table.directories.end()) return;
  Directory &directory = found->second;
  auto held = directory.bytes.find(claim_byte(name_part(path)));
  if (held == directory.bytes.end() || --held->second > 0) return;
  lock_byte(directory.fd, F_UNLCK, held->first);
  directory.bytes.erase(held);
  if (directory.bytes.empty()) {
    close(directory.fd);
    table.directories.erase(found);
  }
}

}  // namespace platform::posix

namespace platform {

using posix::fail_errno;
using posix::fail_with;
using posix::take_injected_fault;

namespace {

constexpr int kBatchAttempts = 16;

posix::FileKey key_of(const struct stat &status) { return {status.st_dev, status.st_ino}; }

// `directory` is open; `name` one of its entries. The file is pinned by a
// descriptor and held against other sweeps before the claim and the share
// modes are asked about: a creator claims a name before it makes the file,
// so a file made after another sweep removed the abandoned one (which may
// reuse its inode number) is seen claimed here. Only then is the name, still
// naming the pinned file, removed.
bool remove_if_abandoned(int directory, const std::string &path, const std::string &name) {
  struct stat named;
  if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != geteuid() ||
      named.st_nlink != 1) {
    return false;
  }
  const off_t claim = posix::claim_byte(name);
  if (posix::byte_is_held(directory, claim)) return false;
  const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat opened;
  bool abandoned = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
                   opened.st_nlink == 1 &&
                   posix::lock_byte(fd, F_WRLCK, posix::kSweepByte);
  const posix::FileKey key = key_of(opened);
  abandoned = abandoned && !posix::byte_is_held(directory, claim) && !posix::share_is_held(key) &&
              !posix::share_is_held_anywhere(fd);
  abandoned = abandoned && lstat(path.c_str(), &named) == 0 && key_of(named) == key;
  const bool removed = abandoned && unlink(path.c_str()) == 0;
  close(fd);
  return removed;
}

}  // namespace

bool temp_create(const std::string &path, uint32_t attributes) {
  if (take_injected_fault(FileOperation::Open)) return false;
  // A name that is taken needs no claim to be passed over.
  struct stat existing;
  if (lstat(path.c_str(), &existing) == 0) return fail_with(kErrorFileExists);
  if (!posix::claim_name(path)) return false;
  const mode_t mode = (attributes & kAttrTemporary) ? S_IRUSR | S_IWUSR : 0666;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) {
    const uint32_t error = posix::win32_error_from_errno(errno);
    posix::release_name(path);
    return fail_with(error);
  }
  close(fd);
  return true;
}

struct TempBatch {
  uint32_t salt = 0;
  std::string held;  // a name of the salt, whose claim is the batch's
};

TempBatch *temp_batch_begin(const std::string &directory) {
  std::random_device random;
  const std::string folder = directory.empty() ? "." : directory;
  const std::string stem = folder.back() == '/' ? folder + "batch" : folder + "/batch";
  for (int attempt = 0; attempt < kBatchAttempts; ++attempt) {
    const uint32_t salt = random();
    const std::string held = temp_name_beside(stem, salt);
    if (posix::claim_name(held)) return new TempBatch{salt, held};
    if (last_error() != kErrorFileExists) return nullptr;
  }
  return nullptr;
}

bool temp_batch_name(TempBatch *batch, const std::string &target, std::string *path) {
  *path = temp_name_beside(target, batch->salt);
  struct stat existing;
  if ((lstat(path->c_str(), &existing) != 0 || fail_with(kErrorFileExists)) && posix::claim_again(*path)) return true;
  path->clear();
  return false;
}

void temp_batch_end(TempBatch *batch) {
  if (batch == nullptr) return;
  posix::release_name(batch->held);
  delete batch;
}

void temp_release(const std::string &path) { posix::release_name(path); }

// The claim ends either way: a file that could not be removed is left for
// the next sweep.
bool temp_discard(const std::string &path) {
  const bool removed = !take_injected_fault(FileOperation::Delete) && (unlink(path.c_str()) == 0 || fail_errno());
  posix::release_name(path);
  return removed;
}

bool temp_rename(const std::string &from, const std::string &to, bool *flushed) {
  *flushed = true;
  if (!posix::flush_path(from, 0)) return false;
  if (take_injected_fault(FileOperation::Rename)) return false;
  if (rename(from.c_str(), to.c_str()) != 0) return fail_errno();
  posix::release_name(from);
  *flushed = posix::flush_directory_of(to);
  return true;
}

bool temp_rename_all(const std::vector<std::pair<std::string, std::string>> &moves, size_t *done, bool *flushed) {
  *done = 0;
  *flushed = true;
  if (moves.empty()) return true;
  // One flush of the file system holds every file's contents; where it
  // cannot be had, each file is flushed on its own.
  const int folder = open(posix::folder_of(moves.front().first).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool all = folder >= 0 && syncfs(folder) == 0;
  if (folder >= 0) close(folder);
  for (const auto &[from, to] : moves) {
    if (!all && !posix::flush_path(from, 0)) return false;
  }
  std::map<std::string, std::string> folders;  // a name placed in each
  for (const auto &[from, to] : moves) {
    if (take_injected_fault(FileOperation::Rename)) return false;
    if (rename(from.c_str(), to.c_str()) != 0) return fail_errno();
    posix::release_name(from);
    ++*done;
    folders.emplace(posix::folder_of(to), to);
  }
  for (const auto &[folder, placed] : folders) {
    if (!posix::flush_directory_of(placed)) *flushed = false;
  }
  return true;
}

bool temp_remove_abandoned(const std::string &path) {
  const int directory = open(posix::folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return false;
  const bool removed = remove_if_abandoned(directory, path, posix::name_part(path));
  close(directory);
  return removed;
}

void temp_sweep(const std::string &directory, bool (*is_temp_name)(const std::string &name)) {
  const std::string folder = directory.empty() ? "." : directory;
  DIR *listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  while (const struct dirent *entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (is_temp_name(name)) remove_if_abandoned(dirfd(listing), prefix + name, name);
  }
  closedir(listing);
}

uint32_t file_link_count(const File *file) {
  struct stat status;
  if (file == nullptr || fstat(file->fd, &status) != 0) return 0;
  return static_cast<uint32_t>(status.st_nlink);
}

}  // namespace platform
