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

// Puts the bytes that wait in the handle into the file; false with the last
// error set when that fails (outside a batch they still wait).
bool settle_pending(File &file);

// Ends the handle's write batch: what waits goes out; false with the last
// error set when that fails, and then it never reaches the file.
bool end_write_batch(File &file);

// Copies `count` bytes of `from` at `fromOffset` into `to` at `toOffset`
// (platform::file_copy_range): `*done` counts what reached `to`.
bool copy_range(File &from, int64_t fromOffset, File &to, int64_t toOffset, uint32_t count, uint32_t *done);

// The file's size as a seek from the end sees it, waiting bytes included,
// or -1 with the last error set.
int64_t current_size(File &file);

// The size fstat reports for `fd`, or -1 with the last error set.
int64_t descriptor_size(int fd);

// Forgets what the handle kept of the file: its contents changed under it
// (the handle replaced them) or it is being closed.
void forget_contents(File &file);

enum class SystemCall { Read, Write, Size, Map, Flush, LockHeld, Copy, KernelCopy };
void count_call(SystemCall call);

}  // namespace platform::posix
