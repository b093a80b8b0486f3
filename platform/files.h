// Files service: the file operations the driver relies on, with Win32
// semantics (access, share mode, disposition, attributes, 32-bit seeks) and
// the last error as a Win32 error number.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Win32 error numbers the driver's error mapping knows.
enum : uint32_t {
  kErrorSuccess = 0,
  kErrorInvalidFunction = 1,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorInvalidAccess = 12,
  kErrorCurrentDirectory = 16,
  kErrorNoMoreFiles = 18,
  kErrorNotDosDisk = 26,
  kErrorSharingViolation = 32,
  kErrorLockViolation = 33,
  kErrorSharingBufferExceeded = 36,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorBrokenPipe = 109,
  kErrorDiskFull = 112,
  kErrorNegativeSeek = 131,
  kErrorInvalidName = 123,
  kErrorFilenameExcedRange = 206,
  kErrorMoreData = 234,
  kErrorGenFailure = 31,
  // ERROR_FILE_INVALID: file_replace found its target no longer the file,
  // or the contents, that the caller knew.
  kErrorFileInvalid = 1006
};

enum : uint32_t { kAccessRead = 0x80000000u, kAccessWrite = 0x40000000u };  // GENERIC_READ, GENERIC_WRITE
enum : uint32_t { kShareRead = 1, kShareWrite = 2 };                        // FILE_SHARE_*
// kAttrTemporary (FILE_ATTRIBUTE_TEMPORARY): a scratch file for its creator
// alone; POSIX creates it with owner-only permissions.
enum : uint32_t { kAttrReadOnly = 1, kAttrHidden = 2, kAttrSystem = 4, kAttrNormal = 0x80, kAttrTemporary = 0x100 };
enum class Disposition { CreateNew, CreateAlways, OpenExisting };
enum : int32_t { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

struct File;  // an open file; null is the invalid handle

// A read-only handle whose share mode refuses writers (here and, on POSIX,
// in every process using this library; on Windows the system holds every
// process to it) reads from a mapping of the whole file: on POSIX the reads
// shorter than this, on Windows every read and seek, which then cost no
// system call. On POSIX one that writes and refuses writers serves short
// reads from a buffer of this many bytes, filled ahead of its position and
// kept current by its own writes. Every other handle reads the file as it is
// now, with one system call per read; on POSIX longer reads always go
// straight to the file.
// file_keeps_contents: the handle serves short reads so, from a mapping or
// a buffer it keeps, mostly without a system call.
bool file_keeps_contents(File *file);
constexpr uint32_t kFileReadAheadSize = 4096;

// Opens or creates `path` (UTF-8). Null on failure, with the last error set.
// A share mode refuses opens of the same file, by this process or another
// using this library, that it does not allow (FILE_SHARE_* semantics).
// Attribute kAttrReadOnly creates the file without write permission; a file
// without any write permission bit counts as read-only and refuses write access.
File *file_open(const std::string &path, uint32_t access, uint32_t share, Disposition disposition, uint32_t attributes);
bool file_read(File *file, void *buffer, uint32_t count, uint32_t *got);
bool file_write(File *file, const void *buffer, uint32_t count, uint32_t *written);
// What file_seek answers when it fails; a position past 32 bits fails too.
constexpr uint32_t kSeekFailed = 0xFFFFFFFFu;
// The new position, or kSeekFailed.
uint32_t file_seek(File *file, int32_t distance, int32_t method);
bool file_close(File *file);
// Copies `count` bytes of `from`, from `fromOffset` on, into `to` at
// `toOffset`, without passing them through the caller: on Linux by
// copy_file_range, which shares the blocks where the file system offers
// that and copies in the kernel otherwise, when the two offsets lie at the
// same place in a page or `to` is on a file system that copies on its
// server; otherwise, where the kernel refuses, and on Windows, through a
// block of kFileCopyBlockSize bytes. Neither handle's
// position moves. What waits in either handle reaches the file first, and a
// writer keeps what it holds of its file current, as after a write. Each
// call passes the Read and the Write fault seams once. `*copied` counts the
// bytes that reached `to`: fewer than `count` only at the end of `from`, or
// on failure (false, the last error set).
constexpr uint32_t kFileCopyBlockSize = 1u << 20;
bool file_copy_range(File *from, uint64_t fromOffset, File *to, uint64_t toOffset, uint32_t count, uint32_t *copied);
// Which file an open handle holds, whatever name it was opened by: two
// handles hold the same file exactly when their identities are equal.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity &) const = default;
};
FileIdentity file_identity(const File *file);
bool file_delete(const std::string &path);
bool file_rename(const std::string &from, const std::string &to);
// Writes what the file holds through to the disk, so that it survives a
// crash of the system.
bool file_flush(File *file);
// Writes what the file holds through to the disk, data and size but not
// necessarily its times (fdatasync; FlushFileBuffers on Windows): the
// barrier an edit puts between what it prepares and the write that makes
// it visible.
bool file_flush_data(File *file);
// Cuts the file back to `size` bytes (the writes of an edit given up).
bool file_truncate(File *file, uint64_t size);

// What changes whenever anyone writes the file: a handle that finds the
// stamp it recorded after its own last write knows that nobody else wrote
// since, up to the resolution of the file system's clock.
struct FileStamp {
  uint64_t size = 0;
  int64_t modified = 0;  // nanoseconds, or the system's own unit
  int64_t changed = 0;
  bool operator==(const FileStamp &) const = default;
};
bool file_stamp(File *file, FileStamp *stamp);
// A file system stamps a write with a clock of a few milliseconds'
// resolution, so two writes close together can leave the same stamp. After
// an edit that wrote, a file whose modification time is still `before`'s is
// given one of its own from a finer clock, so that every other handle sees
// the change. Only the file's owner may set its times; for anyone else this
// does nothing. The stamp the file has then goes to *after; false when it
// cannot be read.
bool file_mark_changed(File *file, const FileStamp &before, FileStamp *after);
// True when no other handle, of this process or another, can write the file
// while this one is open: its share mode refuses writers, and the refusal
// binds them all.
bool file_writers_excluded(const File *file);
// The same of readers.
bool file_readers_excluded(const File *file);

// The writer lock: one handle at a time, of this process or another using
// this library, edits a file. It lies beside the share-mode locks and binds
// only handles that ask for it; readers never wait for it. Taking it waits
// up to `wait_milliseconds` for the handle that holds it; false with
// kErrorLockViolation when that handle still holds it then (or with the
// error that refused the lock). The handle must hold write access. Where the
// file system has no such locks the lock binds nobody and is granted.
bool file_lock_writer(File *file, uint32_t wait_milliseconds);
void file_unlock_writer(File *file);
// Holds writers off: waits up to `wait_milliseconds` until no handle holds
// the writer lock, then keeps every handle from taking it until
// file_let_writers_in. A handle that will edit takes its first stamp so: a
// system may note a write's time before the write's bytes reach the file,
// and a stamp taken while an editor writes can already show a write whose
// bytes the reads after it do not find yet. Any read access will do. False
// when the lock was still held after the wait (kErrorLockViolation), or is
// not offered here.
bool file_hold_off_writers(File *file, uint32_t wait_milliseconds);
void file_let_writers_in(File *file);
// True, with kErrorSharingViolation as the last error, when a handle that
// holds the file at `path` now refuses writers: an open for writing that
// would be refused at its first write is refused at once.
bool file_writers_refused(const std::string &path);

// A write batch: the writes of one operation, made between these two calls,
// may wait in the handle and reach the file together, in the order they
// were made, so that they cost as few system calls as their places allow.
// Whoever looks at the file meanwhile finds the writes up to some point, in
// order, as with writes made one by one. The end puts what waits in the file: false with the last
// error set when that fails, and then the writes from the failed one on
// never reach the file.
void file_begin_write_batch(File *file);
bool file_end_write_batch(File *file);
// Puts the file at `from` in place of the existing regular file `to`, so
// that `to` names either the old file or the new one at every moment, never
// nothing: links in `to` are followed to the file they name, a `from` on
// another filesystem is first copied beside it and flushed, the new file
// takes the old one's permissions, and the change is flushed. With
// `expected`, `to` must still name that file; with `unchangedSince` too, its
// stamp must still be that one: nobody wrote it since the caller last did
// (kErrorFileInvalid otherwise). The check and the rename are made under
// the file's writer lock (waiting up to `wait_milliseconds` for an editor
// that holds it, kErrorLockViolation after that), so that no edit of
// another handle falls between them, and an editor that waited for the
// lock meanwhile finds its name leading to the new file (file_still_named).
// A read-only `to`, one that a handle of this process holds, and, with a
// stamp, one whose writers a handle of any process refuses, are refused
// (kErrorSharingViolation), as Windows refuses to replace a file that is
// open. On failure `to` is as it was and what the call made is gone;
// `from` is gone after success. False with the last error also when the
// file was replaced but the change could not be flushed (or the copied
// `from` not removed): `to` then names the new file.
bool file_replace(const std::string &from, const std::string &to, const FileIdentity *expected = nullptr,
                  const FileStamp *unchangedSince = nullptr, uint32_t wait_milliseconds = 0);
// True when `path` names the file `file` holds: another program may have
// put a new file in its place (file_replace) or removed it since the
// handle opened it, which POSIX allows while a file is open. On Windows no
// handle of this library lets the file it holds be renamed or removed, so
// the name always leads to it.
bool file_still_named(const File *file, const std::string &path);
// The temporary directory with a trailing separator.
std::string temp_directory();
// Test seam: temp_directory() answers `directory` (with a separator added)
// until it is called with an empty one.
void override_temp_directory_for_tests(const std::string &directory);

// Test seam: the system calls the service made on open files since the
// process began, by kind. Writes count pwrite, pwritev and write (WriteFile
// on Windows); sizes the question for the end of the file that a seek from
// the end asks; lockWaits the tries of the writer lock that found another
// handle holding it.
struct FileSystemCalls {
  uint64_t reads = 0;
  uint64_t writes = 0;
  uint64_t sizes = 0;
  uint64_t maps = 0;
  uint64_t flushes = 0;  // fsync and fdatasync (FlushFileBuffers on Windows)
  uint64_t lockWaits = 0;
  uint64_t copies = 0;        // file_copy_range calls; the block copies in them count as reads and writes too
  uint64_t kernelCopies = 0;  // copy_file_range (none on Windows)
};
FileSystemCalls file_system_calls();

uint32_t last_error();
void set_last_error(uint32_t error);

// The operations of this service that a test can make fail.
// The copy and the flushes inside file_replace count as the service's
// Read, Write and Flush calls.
enum class FileOperation { Open, Read, Write, Seek, Close, Delete, Rename, Flush, Replace, Lock, Truncate };

// Test seam: makes call number `which_call` of `operation` from now on fail
// with `error` (1 is the next call); 0 clears the fault. With `sticky`, every
// later call of the operation fails too, as the calls of a killed process
// never arrive. While an operation has no fault set, the seam costs each of
// its calls one atomic load.
void inject_file_fault(FileOperation operation, int which_call, uint32_t error, bool sticky = false);
// True once the fault last set for `operation` has failed a call: a test
// that fails call n in turn knows when n passed the last call.
bool file_fault_taken(FileOperation operation);
// Clears the faults of every operation.
void clear_file_faults();

}  // namespace platform
