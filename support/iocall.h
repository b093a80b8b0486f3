// Call the path-taking entries of an I/O function table with a UTF-16 path,
// converting it for tables that take ANSI paths (any version but 4).
#pragma once

#include <cstdint>

#include "zemiftif.h"

int32_t IOCallCreate(const IOFns &io, const char16_t *path, uint32_t mode, uint32_t creator, const void *base,
                     uint32_t flags);
int32_t IOCallOpen(const IOFns &io, const char16_t *path, uint32_t mode, uint32_t creator, const void *base,
                   uint32_t flags);
int32_t IOCallDelete(const IOFns &io, const char16_t *path, int32_t arg);
