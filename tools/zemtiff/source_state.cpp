#include "tools/zemtiff/source_state.h"

#include <algorithm>

#include "platform/file_names.h"
#include "tools/zemtiff/tool_error.h"

namespace zemtiff {

SourceState note_source(const std::string &path, double waitSeconds) {
  SourceState state;
  state.waitMilliseconds = static_cast<uint32_t>(std::clamp(waitSeconds * 1000.0, 0.0, 2147483647.0));
  platform::File *file = platform::file_open(path, platform::kAccessRead, platform::kShareRead | platform::kShareWrite,
                                             platform::Disposition::OpenExisting, platform::kAttrNormal);
  // The command's own open says why it cannot be read; a file that only
  // it could open is no file the replacement finds.
  if (file == nullptr) return state;
  // An editor's new modification time can show before its bytes do: the
  // stamp is taken between edits. Where the file system offers no such lock
  // there is nobody to wait for.
  const bool heldOff = platform::file_hold_off_writers(file, state.waitMilliseconds);
  if (!heldOff && platform::last_error() == platform::kErrorLockViolation) {
    platform::file_close(file);
    throw HostError{"cannot rewrite " + path + ": another process is editing it; --wait SECONDS waits for it"};
  }
  if (platform::file_stamp(file, &state.stamp)) state.identity = platform::file_identity(file);
  if (heldOff) platform::file_let_writers_in(file);
  platform::file_close(file);
  return state;
}

}  // namespace zemtiff
