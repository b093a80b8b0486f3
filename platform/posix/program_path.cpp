// The running program's own file, as the kernel names it: argv[0] may be a
// bare name found through PATH, or a relative path from another directory.
#include "platform/modules.h"

#include <climits>

#include <unistd.h>

namespace platform {

std::string program_file_path() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace platform
