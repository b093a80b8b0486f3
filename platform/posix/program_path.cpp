// The running program's own file, as the kernel names it: argv[0] may be a
// bare name found through PATH, or a relative path from another directory.
#include "platform/modules.h"

#include <climits>

#include <unistd.h>

namespace platform {

std::string program_file_path() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace platform
