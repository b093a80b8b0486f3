// Every read, write, seek and close of a document goes through these, so the
// tracked position (`filePos`) and the end mark (`fileEnd`) follow each
// transfer: a seek is made only when the tracked position differs from the
// target, a failed transfer loses the position (-1), and a write that carries
// the position past 2^31 - 1 fails with the 2 GB code.
#pragma once

#include <cstdint>

struct TiffDoc;

// Seeks to absolute offset `target` unless `filePos` is already there.
// 0, or kErrSeekFailed when the seek lands elsewhere (filePos takes the result).
int32_t doc_seek(TiffDoc *doc, uint32_t target);

// Seeks with origin 2 (from the end); returns the seek's result, stored in filePos.
int32_t doc_seek_end(TiffDoc *doc, int32_t offset);

// Whether the file reaches `end`: true up to fileEnd; past it, where
// another handle may write the file (a local file whose writers this one
// does not keep out), fileEnd becomes the size the file has now and is
// asked again. Another process's edit appends what it links in: a reader
// that learned the size before that commit finds the new directories and
// values instead of taking them for offsets past the end.
bool doc_reaches(TiffDoc *doc, uint64_t end);

// Reads up to n bytes at filePos: bytes read (advancing filePos), or the read
// function's negative code (filePos = -1).
int32_t doc_read(TiffDoc *doc, void *buffer, uint32_t n);

// Reads exactly n bytes: 0, kErrShortRead when fewer came, or the read code.
int32_t ReadExact(TiffDoc *doc, void *buffer, uint32_t n);

// Writes n bytes at filePos in one call: the write function's non-negative
// result, its negative code (filePos = -1, fileEnd kept), or kErr2GBLimit
// when the position passed 2^31 - 1 (the bytes are written; filePos = -1).
int32_t doc_write(TiffDoc *doc, const void *buffer, uint32_t n);

// Counts `n` bytes as written at filePos by another way than the table's
// write (a copy from another file into that place): fileEnd follows as it
// follows a write, and filePos is lost (-1), since the table's own position
// did not move. 0, or kErr2GBLimit when the bytes would pass 2^31 - 1.
int32_t doc_note_placed(TiffDoc *doc, uint32_t n);

// The writes made between these two go to the file together where the
// document's table is the default one on a local file (FileBeginWriteBatch);
// the end gives 0 or the code of the write that did not reach the file.
void doc_begin_write_batch(TiffDoc *doc);
int32_t doc_end_write_batch(TiffDoc *doc);

// Closes the file through the table; fileHandle becomes -1. The close
// function's result is not looked at.
void doc_close_file(TiffDoc *doc);
