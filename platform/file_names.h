// Files service, names: temporary files that a killed process cannot leave
// behind for good, files that take their name only once they are complete,
// outputs that are written into rather than replaced, and how many names a
// file has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace platform {

// ERROR_NOT_SUPPORTED: file_replace refuses a file that has other names.
enum : uint32_t { kErrorNotSupported = 50 };

// ---- Claimed names ---------------------------------------------------------
// A temporary file that is opened by its name while it is made (the rewrite's
// copy, a document the tool has the driver write) must have a name all the
// time. Its name is claimed instead: the process that made it holds it
// (POSIX: an open-file-description lock on a byte no file position reaches;
// Windows: a handle that refuses deletion) until the file leaves the name,
// and whoever later meets such a name removes the file once no live process
// holds it. A killed process holds nothing, so what it left goes at the next
// sweep; the file of a live process is never touched.

// Creates `path` exclusively, empty, never through a link, and claims it.
// kAttrTemporary makes it its owner's alone (as file_open does). False with
// the last error: kErrorFileExists when the name is taken.
bool temp_create(const std::string &path, uint32_t attributes);
// Ends the claim of the file `path` names, leaving the file; nothing when
// this process does not claim it. A claim also ends when the file leaves its
// name through this service: file_delete, temp_discard, temp_rename, and
// file_replace from it. file_replace onto a claimed name keeps that name
// claimed, now for the file put there.
void temp_release(const std::string &path);
// Removes the claimed file `path` and ends its claim; false with the last
// error when the file cannot be removed (the claim ends all the same, and the
// next sweep takes the file).
bool temp_discard(const std::string &path);
// Gives the claimed file `from` the name `to` in the same directory, in
// place of a regular file there: the contents are flushed to the disk
// first, the directory after, and the claim ends. False with the last error
// when the rename fails (`from` then keeps its name and its claim). True
// with `*flushed` false when the rename is made but the directory could not
// be flushed: `to` names the new file, which a power cut may still undo.
bool temp_rename(const std::string &from, const std::string &to, bool *flushed);
// temp_rename for many files at once, in order, at the cost of one flush
// for all of them where the platform flushes a whole file system (POSIX:
// syncfs, falling back on a flush of each file): every `from` is flushed
// before the first rename, and each directory once after the last. False
// with the last error at the first rename that fails; `*done` says how
// many were made.
bool temp_rename_all(const std::vector<std::pair<std::string, std::string>> &moves, size_t *done, bool *flushed);

// Removes `path` when it is an abandoned temporary file: a regular file of
// this user with no other name, that no live process claims or holds open
// through this service. True when it removed it. A file system without the
// locks this relies on keeps every file.
bool temp_remove_abandoned(const std::string &path);
// temp_remove_abandoned for every entry of `directory` (with or without its
// trailing separator) whose name `is_temp_name` accepts. Failures are
// silent: a sweep only tidies.
void temp_sweep(const std::string &directory, bool (*is_temp_name)(const std::string &name));

// The temporary names beside a target: "." + its file name + "." + eight
// hexadecimal digits + ".tmp", in its directory (hidden from a plain
// listing, on the target's file system, so that a rename puts it in place).
std::string temp_name_beside(const std::string &target, uint32_t salt);
// True for a file name (no directory) of that form, for any target.
bool is_temp_name_beside(const std::string &name);
// The eight digits of a name of that form.
std::string temp_salt_of(const std::string &name);

// ---- Names claimed together ---------------------------------------------------
// A command that makes many temporary files in one directory (split, a file
// per page) claims all their names at once: the claim of a name beside a
// target belongs to its directory and its salt alone, so that one claim
// covers every name of one salt there, and makes claiming cost the same for
// the thousandth file as for the first.
struct TempBatch;

// Claims the temporary names of one salt in `directory`, a salt that no live
// process claims there. Null with the last error.
TempBatch *temp_batch_begin(const std::string &directory);
// The batch's temporary name beside `target` (a file of the batch's
// directory), into `*path`, claimed where no file has it yet: the caller
// makes the file, exclusively (a killed process may leave it; the claim
// keeps it from sweeps while this process lives). The name stays claimed
// until it is given up as any claimed name is (temp_discard, temp_rename,
// temp_rename_all, temp_release), the batch's end notwithstanding. False
// with the last error, `*path` empty: kErrorFileExists when a file has the
// name, kErrorInvalidParameter for a target in another directory.
bool temp_batch_name(TempBatch *batch, const std::string &target, std::string *path);
// Ends the batch's claim of the names it has not made. Null does nothing.
void temp_batch_end(TempBatch *batch);

// ---- Files written whole ----------------------------------------------------
// A file that has no name until it is complete: on Linux an unnamed file in
// the target's directory (O_TMPFILE) that a killed process cannot leave;
// elsewhere a claimed name beside the target.
struct NewFile;

// A new, empty file to become `target`, with the permissions a new file gets.
// Null with the last error.
NewFile *new_file_create(const std::string &target);
bool new_file_write(NewFile *file, const void *bytes, size_t count);
// Flushes the file, gives it its target's name (in place of a regular file
// there, or where nothing is) and flushes the directory. The NewFile is gone
// after the call. False with the last error when the file did not take the
// name: nothing of it is left. True with `*flushed` false when it took the
// name but the directory could not be flushed.
bool new_file_commit(NewFile *file, bool *flushed);
// Drops the file; nothing of it is left.
void new_file_discard(NewFile *file);

// ---- Outputs that are not files ---------------------------------------------
// A device, a FIFO: written into where it is, never replaced by a file.
struct OutputStream;

// Opens the existing `path` for writing, without creating or truncating
// anything; refuses (kErrorAccessDenied) a regular file or a directory. A
// FIFO's open waits for its reader. Null with the last error.
OutputStream *stream_open(const std::string &path);
bool stream_write(OutputStream *stream, const void *bytes, size_t count);
// Flushes what can be flushed (a disk device) and closes; the stream is gone
// after the call. False with the last error.
bool stream_close(OutputStream *stream);

// ---- Words for a failure -----------------------------------------------------
// The system's own words for a last error of this service, for a person.
std::string error_message(uint32_t error);

// ---- Names of a file ---------------------------------------------------------
// How many names (hard links) the open file has; 0 when that cannot be told.
uint32_t file_link_count(const File *file);

}  // namespace platform
