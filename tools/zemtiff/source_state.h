// A document that a command copies and then replaces by the copy (compact,
// delete --compact): which file it was and what it held when the command
// began to read it, so that the replacement can refuse a document that
// another process wrote, or replaced, since.
#pragma once

#include <string>

#include "platform/files.h"

namespace zemtiff {

struct SourceState {
  platform::FileIdentity identity;
  platform::FileStamp stamp;
  uint32_t waitMilliseconds = 0;  // for another process's edit, here and at the replacement
};

// Taken while no other process holds the document's writer lock, waiting up
// to `waitSeconds` for one that does, before the command reads a byte of it:
// an edit made after that shows in the stamp. Throws HostError when another
// process is still editing it. A file that cannot be opened gets no
// identity, which no replacement finds.
SourceState note_source(const std::string &path, double waitSeconds);

}  // namespace zemtiff
