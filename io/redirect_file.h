// The path-taking default I/O functions on a path that a module serves,
// once RedirectResolve has given the record (or the path) its entry. Paths
// reach the module's table in its own character width (IOCallCreate ...).
#pragma once

#include <cstdint>
#include <string>

struct IOFile;
struct RedirectEntry;

// The I/O handle of a document the module created at `path`, or
// kErrCreateFailed; the record keeps the path and is handed out, or is
// released.
int32_t RedirectCreate(IOFile *record, std::u16string path, uint32_t mode, uint32_t creator, const void *base,
                       uint32_t flags);
// The I/O handle of the document the module opened at the record's path, or
// kErrCannotOpen; the record is handed out or released.
int32_t RedirectOpen(IOFile *record, uint32_t mode, uint32_t creator, const void *base, uint32_t flags);
// The module's delete result, or kErrNotSupported when it offers none.
int32_t RedirectDelete(const RedirectEntry &entry, const std::u16string &path, int32_t arg);
