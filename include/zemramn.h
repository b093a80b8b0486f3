/*
 * zemramn.h - the suite's memory I/O module: documents kept in the memory
 * of the process, served through an I/O function table (IOFns, zemiftif.h).
 *
 * The driver hands every path that begins with "mem:" to this module, which
 * it loads from its own directory; a host may also load the module and use
 * its table directly, or install it on a handle with ZemTiffSetIOFns.
 *
 * A document is named by its full path, prefix included, compared exactly
 * (case matters). Every handle of the process sees the same documents: what
 * one handle writes, another reads at once. Documents live until they are
 * deleted or the module is unloaded. Every entry may be called from any
 * thread; one handle must not be used from two threads at once.
 *
 * The entries keep the contracts of the driver's local file functions:
 *
 * create (path, mode, creator, base, flags): flags 0x8000 refuses an existing
 *   document (kErrCreateFailed), else an existing one is emptied; flags 0x0001
 *   makes the document read-only and the handle read-only. Mode, creator and
 *   base are not used. kErrNotFound for a null or empty path; kErrAccessDenied
 *   for a read-only document; kErrCreateFailed when a handle on the document
 *   does not share reading and writing.
 * open (path, mode, creator, base, flags): flags bits 0-1 the access (0 read,
 *   1 write, 2 and 3 both), bits 4-7 the sharing allowed to other handles
 *   (0x10 none, 0x20 reading, 0x30 writing, other values both). On a
 *   read-only document a handle asked for writing opens and refuses every
 *   write with kErrWriteFailed. kErrCannotOpen for a missing document, a null or empty
 *   path, or sharing that an open handle or this one refuses.
 * close (handle): 0; a handle of 0 is ignored (0).
 * write (handle, buffer, count): 0 once every byte is written at the handle's
 *   position, which may lie past the end (the gap reads as zeros).
 *   kErrAccessDenied without write access; kErrDiskFull when the document
 *   would pass 2^31 - 1 bytes or memory runs out.
 * read (handle, buffer, count): the bytes read from the position, fewer at
 *   the end, 0 at or past it. kErrAccessDenied without read access.
 * seek (handle, offset, origin): origin 0 from the start, 1 from the
 *   position, 2 from the end; the new position. kErrSeekFailed for a position
 *   below 0 or past 2^31 - 1, kErrNoSuchPage for another origin.
 * delete (path, second argument): 0. kErrNotFound for a missing document,
 *   kErrDeleteFailed while a handle has it open, kErrAccessDenied for a
 *   read-only document.
 *
 * Handles are 1 to 0x7FFFFFFF; kErrInvalidHandle for any other or a closed
 * one. kErrNoMemory when memory for a handle runs out.
 */
#ifndef ZEMRAMN_H
#define ZEMRAMN_H

#include "zemcall.h"
#include "zemiftif.h"

#if defined(_WIN32)
/* The library's module definition file names its exports and their numbers. */
#define ZEMR_API
#else
#define ZEMR_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The module's table: version 4 (wide paths), the seven entries above, the
 * reserved words 0. It lives as long as the module is loaded. */
ZEMR_API const IOFns *ZEM_CALL RIOGetIOFuncsW(void);

#ifdef __cplusplus
}
#endif

#endif
