// The default I/O functions: the entries of the default IOFns table.
// Paths of the W functions are zero-terminated UTF-16, of the A functions
// zero-terminated ANSI (UTF-8) text. I/O handles are 1 to 0x7FFFFFFF.
#pragma once

#include <cstdint>

int32_t FileCreateW(const void *path, uint32_t mode, uint32_t creator, const void *base, uint32_t flags);
int32_t FileOpenW(const void *path, uint32_t mode, uint32_t creator, const void *base, uint32_t flags);
int32_t FileDeleteW(const void *path, int32_t arg);
int32_t FileCreateA(const void *path, uint32_t mode, uint32_t creator, const void *base, uint32_t flags);
int32_t FileOpenA(const void *path, uint32_t mode, uint32_t creator, const void *base, uint32_t flags);
int32_t FileDeleteA(const void *path, int32_t arg);
int32_t FileClose(int32_t handle);
int32_t FileWrite(int32_t handle, const void *buffer, uint32_t count);
int32_t FileRead(int32_t handle, void *buffer, uint32_t count);
int32_t FileSeek(int32_t handle, int32_t offset, int32_t origin);

// Renames a local file (ANSI paths); 0, or MapLastError(kErrRenameFailed).
int32_t FileRename(const char *from, const char *to, int32_t arg);

// The driver code for the calling thread's last system error, or `fallback`
// when the error has no row of its own.
int32_t MapLastError(int32_t fallback);
