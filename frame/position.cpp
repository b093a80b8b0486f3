// The tracked-position bookkeeping that every read, write, seek and close of a
// document passes through. A lost position (-1) is never advanced: a transfer
// made from an unknown place still leaves the place unknown, so the next seek
// always reaches the table.
#include "frame/position.h"

#include <algorithm>
#include <cstdint>

#include "frame/tiff_doc.h"
#include "io/file_functions.h"
#include "support/tiff_vocabulary.h"

namespace {

bool position_known(const TiffDoc *doc) { return doc->filePos >= 0; }

}  // namespace

int32_t doc_seek(TiffDoc *doc, uint32_t target) {
  // An offset past 2^31 - 1 cannot be passed to a 32-bit signed seek, and as
  // a signed number it would compare equal to a lost or failed position.
  if (target > tiff::kMaxFileOffset) return kErrSeekFailed;
  int32_t t = static_cast<int32_t>(target);
  if (doc->filePos == t) return 0;
  int32_t r = doc->io.seek(doc->fileHandle, t, 0);
  doc->filePos = r;
  return r == t ? 0 : kErrSeekFailed;
}

int32_t doc_seek_end(TiffDoc *doc, int32_t offset) {
  int32_t r = doc->io.seek(doc->fileHandle, offset, 2);
  doc->filePos = r;
  return r;
}

bool doc_reaches(TiffDoc *doc, uint64_t end) {
  if (end <= doc->fileEnd) return true;
  platform::FileStamp now;
  if (doc->fileHandle < 0 || FileWritersExcluded(doc->io, doc->fileHandle) ||
      !FileStamp(doc->io, doc->fileHandle, &now) || now.size <= doc->fileEnd)
    return false;
  doc->fileEnd = static_cast<uint32_t>(std::min<uint64_t>(now.size, tiff::kMaxFileOffset));
  return end <= doc->fileEnd;
}

int32_t doc_read(TiffDoc *doc, void *buffer, uint32_t n) {
  int32_t r = doc->io.read(doc->fileHandle, buffer, n);
  // A count beyond what was asked cannot be true of this buffer; trusting it
  // would let callers look past the bytes that exist.
  if (r < 0 || static_cast<uint32_t>(r) > n) {
    doc->filePos = -1;
    return r < 0 ? r : kErrReadFailed;
  }
  if (position_known(doc)) {
    int64_t next = int64_t{doc->filePos} + r;
    doc->filePos = next > tiff::kMaxFileOffset ? -1 : static_cast<int32_t>(next);
  }
  return r;
}

int32_t ReadExact(TiffDoc *doc, void *buffer, uint32_t n) {
  int32_t r = doc_read(doc, buffer, n);
  if (r < 0) return r;
  return static_cast<uint32_t>(r) < n ? kErrShortRead : 0;
}

int32_t doc_write(TiffDoc *doc, const void *buffer, uint32_t n) {
  int32_t r = doc->io.write(doc->fileHandle, buffer, n);
  doc->writesSinceFlush++;
  doc->writesMade++;
  if (r < 0) {
    doc->filePos = -1;
    return r;
  }
  if (!position_known(doc)) return r;
  int64_t next = int64_t{doc->filePos} + n;
  if (next > tiff::kMaxFileOffset) {
    doc->filePos = -1;
    return kErr2GBLimit;
  }
  doc->filePos = static_cast<int32_t>(next);
  if (static_cast<uint32_t>(doc->filePos) > doc->fileEnd) doc->fileEnd = static_cast<uint32_t>(doc->filePos);
  return r;
}

int32_t doc_note_placed(TiffDoc *doc, uint32_t n) {
  doc->writesSinceFlush++;
  doc->writesMade++;
  const int64_t start = doc->filePos;
  doc->filePos = -1;
  if (start < 0) return 0;
  const int64_t end = start + n;
  if (end > tiff::kMaxFileOffset) return kErr2GBLimit;
  if (static_cast<uint32_t>(end) > doc->fileEnd) doc->fileEnd = static_cast<uint32_t>(end);
  return 0;
}

// The default functions keep a handle whose close failed, as Windows keeps
// one; the document gives it up all the same, so a second close lets them
// release its record.
void doc_begin_write_batch(TiffDoc *doc) { FileBeginWriteBatch(doc->io, doc->fileHandle); }

int32_t doc_end_write_batch(TiffDoc *doc) { return FileEndWriteBatch(doc->io, doc->fileHandle); }

void doc_close_file(TiffDoc *doc) {
  if (doc->io.close(doc->fileHandle) != 0 && doc->io.close == FileClose) doc->io.close(doc->fileHandle);
  doc->fileHandle = -1;
}
