#include "platform/posix/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/file_names.h"
#include "platform/posix/file_errors.h"
#include "platform/posix/file_flush.h"
#include "platform/posix/temp_claims.h"

namespace platform::posix {

namespace {

// Fresh names tried beside a target before the directory counts as unusable.
constexpr int kNameAttempts = 16;

std::string proc_path(int fd) {
  char path[sizeof "/proc/self/fd/" + 12];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return path;
}

// An unnamed file is linked through /proc (linkat with AT_EMPTY_PATH needs a
// privilege); without /proc it could never get a name.
int open_unnamed(const std::string &directory, mode_t mode) {
  const int fd = open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat status;
  if (lstat(proc_path(fd).c_str(), &status) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool link_unnamed(int fd, const std::string &name) {
  return linkat(AT_FDCWD, proc_path(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

uint32_t fresh_salt() {
  static std::random_device random;
  return random();
}

// Claimed before the file exists, as temp_create does.
int create_named(const std::string &name, mode_t mode) {
  if (!claim_name(name)) return -1;
  const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) {
    fail_errno();
    release_name(name);
  }
  return fd;
}

bool open_named(const std::string &target, mode_t mode, StagedFile *staged) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    staged->name = temp_name_beside(target, fresh_salt());
    staged->fd = create_named(staged->name, mode);
    if (staged->fd >= 0) return true;
    if (last_error() != kErrorFileExists) break;
  }
  staged->name.clear();
  return false;
}

}  // namespace

bool stage_open(const std::string &target, mode_t mode, StagedFile *staged) {
  if (take_injected_fault(FileOperation::Open)) return false;
  *staged = StagedFile{};
  staged->fd = open_unnamed(directory_of(target), mode);
  return staged->fd >= 0 || open_named(target, mode, staged);
}

bool stage_link_new(StagedFile *staged, const std::string &target) {
  if (!staged->name.empty()) {
    errno = EEXIST;
    return false;
  }
  return link_unnamed(staged->fd, target);
}

bool stage_name(StagedFile *staged, const std::string &target) {
  if (!staged->name.empty()) return true;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = temp_name_beside(target, fresh_salt());
    if (!claim_name(name)) {
      if (last_error() == kErrorFileExists) continue;
      return false;
    }
    if (link_unnamed(staged->fd, name)) {
      staged->name = name;
      return true;
    }
    const int error = errno;
    release_name(name);
    if (error != EEXIST) {
      errno = error;
      return fail_errno();
    }
  }
  return fail_with(kErrorFileExists);
}

void stage_placed(StagedFile *staged) {
  if (!staged->name.empty()) release_name(staged->name);
  if (staged->fd >= 0) close(staged->fd);
  *staged = StagedFile{};
}

void stage_drop(StagedFile *staged) {
  if (!staged->name.empty()) {
    unlink(staged->name.c_str());
    release_name(staged->name);
  }
  if (staged->fd >= 0) close(staged->fd);
  *staged = StagedFile{};
}

}  // namespace platform::posix
