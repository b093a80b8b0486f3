// The default I/O functions: the entries of the default IOFns table.
// Paths of the W functions are zero-terminated UTF-16, of the A functions
// zero-terminated ANSI (UTF-8) text. I/O handles are 1 to 0x7FFFFFFF.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "zemiftif.h"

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

// Puts the local file `from` in place of the local file `to`, which must
// still be the file `expected` names, unwritten since it had the stamp
// `unchangedSince`, in one atomic step under its writer lock
// (platform::file_replace): 0; kErrDocumentChanged when it is another file
// or was written since; kErrDocumentBusy when an editor held the lock past
// `waitMilliseconds`; or MapLastError(kErrRenameFailed). A nonzero result
// after `to` took the new file is possible too: the change could not be
// made durable.
int32_t FileReplace(const std::string &from, const std::string &to, const platform::FileIdentity &expected,
                    const platform::FileStamp &unchangedSince, uint32_t waitMilliseconds);
// False when `handle` is a local file of the default functions whose path
// no longer names the file it holds (another file was put in its place, or
// it was removed): edits of the handle would reach no document. True for
// every other handle.
bool FileStillNamed(const IOFns &io, int32_t handle);

// True, with the file's identity, when `handle` is a local file that the
// default functions of `io` opened; false for a URL, a redirected path or a
// table of a host's, whose handles name nothing the files service knows.
bool FileLocalIdentity(const IOFns &io, int32_t handle, platform::FileIdentity *identity);

// The driver moves bytes by other means than the table's read and write
// (blocks of several fields, a copy between two files) only where nobody
// can tell: where `io` is the default table whole, every one of its seven
// functions the default one (of either view), and `handle` a local file of
// it. A host's table, even one that forwards to the default functions, sees
// each call the driver has always made.
// - FileDefaultLocal: that is so;
// - FileReadsInBlocks: that is so and a short read costs a system call,
//   which a read of several fields at once saves (a handle that keeps what
//   it read, from a mapping or a buffer, pays for almost none);
// - FileCopyRange: copies `count` bytes of the file behind `from` at
//   `fromOffset` into the one behind `to` at `toOffset`
//   (platform::file_copy_range), both handles default local files, the
//   second gaining its write access first; neither position moves. 0; or
//   kErrShortRead when `from` ended first, kErrDiskFull, the mapped code
//   with kErrWriteFailed as fallback, or kErrNotSupported for handles that
//   are not both default local files.
bool FileDefaultLocal(const IOFns &io, int32_t handle);
bool FileReadsInBlocks(const IOFns &io, int32_t handle);
int32_t FileCopyRange(const IOFns &fromIo, int32_t from, uint32_t fromOffset, const IOFns &toIo, int32_t to,
                      uint32_t toOffset, uint32_t count);

// Lets the local file behind `handle` keep the writes of one operation of
// the driver and put them in the file together (platform::file_begin_write_batch);
// nothing for another back end or a host's table.
void FileBeginWriteBatch(const IOFns &io, int32_t handle);
// Ends the batch: 0, or the code of the write that did not reach the file
// (kErrDiskFull, or the mapped error with kErrWriteFailed as fallback); the
// writes from that one on are lost, as if they had failed.
int32_t FileEndWriteBatch(const IOFns &io, int32_t handle);

// What an edit of the driver asks of the local file behind `handle`, where
// `io` is the default table (DefaultLocalRecord); a URL, a redirected path
// or a host's table offers none of it, and each call then does nothing:
// - the writer lock (platform::file_lock_writer), taken with write access,
//   which a file opened for writing gains here if it still held read access
//   only: 0 with *locked true; 0 with *locked false where there is no lock
//   to take; kErrDocumentBusy when another handle holds it past the wait;
//   kErrDocumentChanged when the path no longer names the file the handle
//   opened (FileStillNamed), before a re-open that would refuse it; the code
//   of the re-open (kErrWriteFailed for a file that can only be read) or of
//   the lock;
// - its release;
// - the barrier flush of data and size: 0 or the code;
// - the stamp: true with it filled, false where there is none;
// - the truncation of an edit given up: 0 or the code;
// - whether no other handle can write the file meanwhile;
// - a stamp of its own for a file an edit wrote (platform::file_mark_changed);
// - writers held off while a handle that asked for write access notes what
//   the file looks like: 0 while they are (let them in again with
//   FileLetWritersIn), kErrDocumentBusy when an editor held the lock past
//   the wait, kErrNotSupported for a handle that only reads or where there
//   is no such lock.
int32_t FileLockWriter(const IOFns &io, int32_t handle, uint32_t waitMilliseconds, bool *locked);
void FileUnlockWriter(const IOFns &io, int32_t handle);
int32_t FileFlushData(const IOFns &io, int32_t handle);
bool FileStamp(const IOFns &io, int32_t handle, platform::FileStamp *stamp);
int32_t FileTruncate(const IOFns &io, int32_t handle, uint32_t size);
bool FileWritersExcluded(const IOFns &io, int32_t handle);
bool FileReadersExcluded(const IOFns &io, int32_t handle);
bool FileMarkChanged(const IOFns &io, int32_t handle, const platform::FileStamp &before, platform::FileStamp *after);
int32_t FileHoldOffWriters(const IOFns &io, int32_t handle, uint32_t waitMilliseconds);
void FileLetWritersIn(const IOFns &io, int32_t handle);

// The driver code for the calling thread's last system error, or `fallback`
// when the error has no row of its own.
int32_t MapLastError(int32_t fallback);
