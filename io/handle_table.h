// I/O handles of the default functions: 1 to 0x7FFFFFFF, each naming one
// IOFile. A 64-bit address does not fit a 32-bit handle, so records are kept
// in a table and the handle is their index + 1; closed slots are reused.
#pragma once

#include <cstdint>

struct IOFile;

// The new handle, or 0 when the table cannot grow.
int32_t HandleTableAdd(IOFile *record);
// The record of a live handle; null for 0, negative, closed or unknown handles.
IOFile *HandleTableLookup(int32_t handle);
// Ends the handle; the record is the caller's to release.
void HandleTableRemove(int32_t handle);
