// Moving bytes between an open File and the caller. Both kinds of transfer
// loop until the count is done, the end of the file is met or a call fails;
// `*done` counts what was moved either way, and the last error is set on
// failure.
#pragma once

#include <cstdint>

#include "platform/posix/file_record.h"

namespace platform::posix {

// A positioned file: at file.position, which advances by what was moved.
bool positioned_read(File &file, unsigned char *out, uint32_t count, uint32_t *done);
bool positioned_write(File &file, const unsigned char *in, uint32_t count, uint32_t *done);

// Any other file: at the descriptor's own offset.
bool stream_read(int fd, unsigned char *out, uint32_t count, uint32_t *done);
bool stream_write(int fd, const unsigned char *in, uint32_t count, uint32_t *done);

// Tells every handle of the file behind `file` that its contents changed.
void publish_change(File &file);

}  // namespace platform::posix
