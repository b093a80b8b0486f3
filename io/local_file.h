// The local-file branch of the default I/O functions: what they do once the
// dispatch has found neither a redirect entry nor a URL handle.
#pragma once

#include <cstdint>

struct IOFile;

int32_t LocalWrite(IOFile &record, const void *buffer, uint32_t count);
int32_t LocalRead(IOFile &record, void *buffer, uint32_t count);
int32_t LocalSeek(IOFile &record, int32_t offset, int32_t origin);
// Closes the file; 0, or a code with the record still to be kept.
int32_t LocalClose(IOFile &record);
