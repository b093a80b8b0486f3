#pragma once

namespace platform::posix {

// Closes `fd` on a thread of this library's own, for a descriptor whose
// close has nothing left to tell: the last descriptor of a replaced file,
// whose blocks and cached pages the close frees (a tenth of a second for a
// gigabyte). Its locks are released before this returns. A process that
// forked from the one that started the thread closes at once.
void close_in_background(int fd);

}  // namespace platform::posix
