#include "platform/posix/file_flush.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/file_errors.h"
#include "platform/posix/file_recording.h"

namespace platform::posix {

bool flush_descriptor(int fd) {
  if (take_injected_fault(FileOperation::Flush)) return false;
  if (fsync(fd) != 0) return fail_errno();
  note_descriptor_flush(fd);
  return true;
}

bool flush_path(const std::string &path, int flags) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return fail_errno();
  const bool flushed = flush_descriptor(fd);
  close(fd);
  return flushed;
}

std::string directory_of(const std::string &path) { return path.substr(0, path.rfind('/') + 1); }

bool flush_directory_of(const std::string &path) {
  const std::string directory = directory_of(path);
  return flush_path(directory.empty() ? "." : directory, O_DIRECTORY);
}

}  // namespace platform::posix
