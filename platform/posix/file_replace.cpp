// Replacing a file so that its name never goes missing: the new contents are
// flushed in the target's own directory first, then one rename puts them in
// place, then the directory is flushed so that the rename itself lasts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/posix/file_copy.h"
#include "platform/posix/file_errors.h"
#include "platform/posix/file_recording.h"
#include "platform/posix/share_modes.h"

namespace platform {

namespace {

using posix::fail_errno;
using posix::fail_with;
using posix::kWriteBits;
using posix::take_injected_fault;

// A copy beside the target; mkstemps fills in the X's and creates it
// exclusively, for its owner alone.
constexpr char kStagedName[] = "rcpXXXXXX.tmp";
constexpr int kStagedSuffixLength = 4;

struct Target {
  std::string path;  // with every link resolved
  struct stat status;
};

// Windows refuses to replace a read-only file or one that is open without
// delete sharing, which no handle here grants.
bool find_target(const std::string &to, const FileIdentity *expected, Target *target) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(to.c_str(), nullptr), &std::free);
  if (resolved == nullptr) return fail_errno();
  target->path = resolved.get();
  if (lstat(target->path.c_str(), &target->status) != 0) return fail_errno();
  const FileIdentity found{static_cast<uint64_t>(target->status.st_dev), static_cast<uint64_t>(target->status.st_ino)};
  if (expected != nullptr && !(found == *expected)) return fail_with(kErrorFileNotFound);
  if (!S_ISREG(target->status.st_mode) || (target->status.st_mode & kWriteBits) == 0)
    return fail_with(kErrorAccessDenied);
  if (posix::share_is_held({target->status.st_dev, target->status.st_ino})) return fail_with(kErrorSharingViolation);
  return true;
}

std::string directory_of(const std::string &path) { return path.substr(0, path.rfind('/') + 1); }

bool flush_descriptor(int fd) {
  if (take_injected_fault(FileOperation::Flush)) return false;
  if (fsync(fd) != 0) return fail_errno();
  posix::note_descriptor_flush(fd);
  return true;
}

// Opened read-only: fsync needs no write access, and a directory can be
// opened no other way.
bool flush_path(const std::string &path, int flags) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return fail_errno();
  const bool flushed = flush_descriptor(fd);
  close(fd);
  return flushed;
}

bool rename_into_place(const std::string &from, const Target &target) {
  if (take_injected_fault(FileOperation::Replace)) return false;
  if (rename(from.c_str(), target.path.c_str()) != 0) return fail_errno();
  posix::note_renamed(target.path);
  return true;
}

// The rename is made; what remains only makes it last.
bool settle(const Target &target) { return flush_path(directory_of(target.path), O_DIRECTORY); }

bool fill_staged(int staged, const std::string &from, mode_t mode) {
  const int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return fail_errno();
  const bool copied = posix::copy_file_contents(source, staged);
  close(source);
  return copied && (fchmod(staged, mode) == 0 || fail_errno()) && flush_descriptor(staged);
}

bool stage_copy(const std::string &from, const Target &target, std::string *staged) {
  *staged = directory_of(target.path) + kStagedName;
  if (take_injected_fault(FileOperation::Open)) return false;
  const int fd = mkstemps(staged->data(), kStagedSuffixLength);
  if (fd < 0) return fail_errno();
  bool filled = fill_staged(fd, from, target.status.st_mode & posix::kCopiedModeBits);
  if (close(fd) != 0 && filled) filled = fail_errno();
  if (!filled) {
    const uint32_t error = last_error();
    unlink(staged->c_str());
    set_last_error(error);
  }
  return filled;
}

bool replace_with_copy(const std::string &from, const Target &target) {
  std::string staged;
  if (!stage_copy(from, target, &staged)) return false;
  if (!rename_into_place(staged, target)) {
    const uint32_t error = last_error();
    unlink(staged.c_str());
    return fail_with(error);
  }
  const bool settled = settle(target);
  const uint32_t error = last_error();
  if (!file_delete(from)) return false;
  return settled || fail_with(error);
}

}  // namespace

bool file_replace(const std::string &from, const std::string &to, const FileIdentity *expected) {
  Target target;
  if (!find_target(to, expected, &target)) return false;
  struct stat source;
  if (lstat(from.c_str(), &source) != 0) return fail_errno();
  if (!S_ISREG(source.st_mode)) return fail_with(kErrorAccessDenied);
  if (source.st_dev != target.status.st_dev) return replace_with_copy(from, target);
  if (!flush_path(from, 0)) return false;
  if (chmod(from.c_str(), target.status.st_mode & posix::kCopiedModeBits) != 0) return fail_errno();
  if (rename_into_place(from, target)) return settle(target);
  // One device may still be two mounts, between which no rename goes.
  return last_error() == posix::kErrorNotSameDevice && replace_with_copy(from, target);
}

}  // namespace platform
