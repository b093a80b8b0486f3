// Files written whole (platform/file_names.h): the bytes go to a staged file
// in the target's directory, which takes the target's name by a link where
// nothing has it, or by a rename in place of a regular file.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "platform/file_names.h"
#include "platform/posix/file_errors.h"
#include "platform/posix/file_flush.h"
#include "platform/posix/staged_file.h"

namespace platform {

struct NewFile {
  posix::StagedFile staged;
  std::string target;
};

namespace {

using posix::fail_errno;
using posix::fail_with;
using posix::take_injected_fault;

// A new file's permissions, before the umask: those every new file gets.
constexpr mode_t kNewFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

bool write_all(int fd, const unsigned char *bytes, size_t count) {
  while (count > 0) {
    if (take_injected_fault(FileOperation::Write)) return false;
    const ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) return fail_with(kErrorDiskFull);
    if (written < 0) return fail_errno();
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

bool take_name(NewFile *file) {
  posix::StagedFile &staged = file->staged;
  if (posix::stage_link_new(&staged, file->target)) return true;
  if (errno != EEXIST) return fail_errno();
  if (!posix::stage_name(&staged, file->target)) return false;
  if (take_injected_fault(FileOperation::Rename)) return false;
  if (rename(staged.name.c_str(), file->target.c_str()) != 0) return fail_errno();
  posix::stage_placed(&staged);
  return true;
}

}  // namespace

NewFile *new_file_create(const std::string &target) {
  NewFile *file = new (std::nothrow) NewFile;
  if (file == nullptr) {
    fail_with(kErrorNotEnoughMemory);
    return nullptr;
  }
  file->target = target;
  if (!posix::stage_open(target, kNewFileMode, &file->staged)) {
    delete file;
    return nullptr;
  }
  return file;
}

bool new_file_write(NewFile *file, const void *bytes, size_t count) {
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  return write_all(file->staged.fd, static_cast<const unsigned char *>(bytes), count);
}

bool new_file_commit(NewFile *file, bool *flushed) {
  *flushed = true;
  if (file == nullptr) return fail_with(kErrorInvalidHandle);
  const bool named = posix::flush_descriptor(file->staged.fd) && take_name(file);
  const uint32_t error = last_error();
  const std::string target = file->target;
  new_file_discard(file);
  if (!named) return fail_with(error);
  *flushed = posix::flush_directory_of(target);
  return true;
}

void new_file_discard(NewFile *file) {
  if (file == nullptr) return;
  posix::stage_drop(&file->staged);
  delete file;
}

}  // namespace platform
