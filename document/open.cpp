// Binds a handle to its document: an existing file whose 8-byte header is
// checked, or, where the open flags allow it, a new file given a header.
#include <algorithm>
#include <cstdint>

#include "document/commit.h"
#include "document/index.h"
#include "document/path.h"
#include "frame/position.h"
#include "frame/settings.h"
#include "frame/tiff_doc.h"
#include "io/file_functions.h"
#include "support/byte_order.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

ZemtTag *property(TiffDoc *doc, uint32_t id) { return ZemtTagListFind(doc->docTags, id); }

// A tag without a value reads as 0, so only a set, non-zero 0x919 refuses.
bool open_refused(TiffDoc *doc) {
  ZemtTag *tag = property(doc, kPropRefuseOpen);
  uint32_t value = 0;
  if (tag != nullptr) ZemtTagGetLong(tag, &value);
  return value != 0;
}

// A missing mode reads as 0, which no create accepts.
uint32_t requested_mode(TiffDoc *doc) {
  uint32_t mode = 0;
  ZemtTagGetLong(property(doc, kPropOpenMode), &mode);
  return mode;
}

void reset_open_mode(TiffDoc *doc) { ZemtTagSetLong(property(doc, kPropOpenMode), kOpenModeOrdinary); }

// The open failed after the file was opened: no file stays open.
int32_t fail_open(TiffDoc *doc, int32_t code) {
  ZemTiffDocClose(doc);
  return set_last_error(doc, code);
}

int32_t read_short_property(TiffDoc *doc, uint32_t id, uint16_t *value) {
  ZemtTag *tag = property(doc, id);
  if (tag == nullptr) return kErrMissingProperty;
  return ZemtTagGetValues(tag, 0, ZEMT_TYPE_SHORT, 1, value);
}

// The header of a new file from properties 0x904 and 0x905, first IFD 0.
int32_t build_new_header(TiffDoc *doc, uint8_t header[tiff::kHeaderSize]) {
  uint16_t mark = 0;
  uint16_t version = 0;
  int32_t rc = read_short_property(doc, kPropByteOrder, &mark);
  if (rc == 0) rc = read_short_property(doc, kPropVersion, &version);
  if (rc != 0) return rc;
  doc->bigEndian = mark == tiff::kByteOrderMotorola ? 1 : 0;
  store16(header, mark, false);
  store16(header + 2, version, doc->bigEndian != 0);
  store32(header + tiff::kFirstIfdField, 0, false);
  return 0;
}

// A new header could not be written: close, and take the file away again.
int32_t fail_create(TiffDoc *doc, int32_t code) {
  ZemTiffDocClose(doc);
  DocDeleteFile(doc);
  return set_last_error(doc, code);
}

int32_t create_document(TiffDoc *doc, int32_t openResult, uint32_t mode) {
  if (mode != kOpenModeOrdinary && mode != kOpenModeLegacy) return set_last_error(doc, kErrNotTiff);
  doc->keepDefaultTags = 0;
  if (mode == kOpenModeLegacy) {
    doc->keepDefaultTags = 1;
    doc->ifdBeforeData = 1;
  }
  doc->fileHandle = DocCreateFile(doc, openResult, mode);
  if (doc->fileHandle < 0) return set_last_error(doc, doc->fileHandle);
  doc->filePos = 0;  // a created file starts at 0

  uint8_t header[tiff::kHeaderSize];
  int32_t rc = build_new_header(doc, header);
  if (rc != 0) return fail_create(doc, rc);
  rc = doc_write(doc, header, tiff::kHeaderSize);
  if (rc < 0) return fail_create(doc, rc);

  doc->fileEnd = tiff::kHeaderSize;
  doc->createdNew = 1;
  reset_open_mode(doc);
  edit_note_opened(doc);
  return 0;
}

// Learns the byte order, the version and the first IFD's offset.
int32_t check_header(TiffDoc *doc, const uint8_t header[tiff::kHeaderSize], uint32_t *firstIfd) {
  uint16_t mark = load16(header, false);
  if (mark != tiff::kByteOrderIntel && mark != tiff::kByteOrderMotorola) return kErrNotTiff;
  doc->bigEndian = mark == tiff::kByteOrderMotorola ? 1 : 0;
  int16_t version = static_cast<int16_t>(load16(header + 2, doc->bigEndian != 0));
  // Later versions are read as classic TIFF, except BigTIFF: its header and
  // directories hold 64-bit offsets, which read as 32-bit ones lead nowhere.
  if (version < tiff::kVersion || version == tiff::kVersionBigTiff) return kErrNotTiff;
  *firstIfd = load32(header + tiff::kFirstIfdField, doc->bigEndian != 0);
  ZemtTagSetLong(property(doc, kPropByteOrder), mark);
  ZemtTagSetLong(property(doc, kPropVersion), static_cast<uint32_t>(int32_t{version}));
  return 0;
}

// fileEnd from a seek to the end. A failed seek, or a file whose size a
// signed 32-bit position cannot express, leaves no end to check offsets
// against, so it fails the open. The two cannot be told apart: the seek
// function answers with a negative code, a 32-bit seek of a file of 2^31
// bytes or more with a negative position (from -2^31 up to -1 and as low as
// any code), or, past 0xFFFFFFFE, with a code of its own (-4501 for the
// default table). Every negative result therefore fails alike.
int32_t learn_size(TiffDoc *doc) {
  int32_t end = doc_seek_end(doc, 0);
  if (end < 0) return kErrSeekFailed;
  doc->fileEnd = static_cast<uint32_t>(end);
  if (end != 0) doc_seek(doc, 0);
  return 0;
}

int32_t check_first_ifd(TiffDoc *doc, uint32_t firstIfd) {
  if (firstIfd == 0) return 0;
  if (!index_ifd_offset_possible(doc, firstIfd)) return kErrNotTiff;
  int32_t rc = tag_set_value(doc->ifdOffsets, 1, firstIfd);
  if (rc != 0) return rc;
  index_stored(doc, firstIfd, kEntriesUnknown);
  return 0;
}

int32_t open_existing(TiffDoc *doc) {
  doc->filePos = 0;  // an opened file starts at 0
  // What the file looks like is noted before anything of it is read: an
  // edit another process commits while this open reads the header must
  // count as written since, or this handle's first edit would build on
  // the chain as it was. And it is noted while no editor is halfway
  // through a write, whose new time may show before its bytes do.
  // An open waits for an editor only briefly: one that stays (a whole
  // command's batch) leaves this handle's first edit to find the document
  // changed and start again on the chain as it then is.
  constexpr uint32_t kOpenWaitMilliseconds = 50;
  const int32_t heldOff =
      FileHoldOffWriters(doc->io, doc->fileHandle, std::min(edit_lock_wait(doc), kOpenWaitMilliseconds));
  edit_note_opened(doc, heldOff == kErrDocumentBusy);
  if (heldOff == 0) FileLetWritersIn(doc->io, doc->fileHandle);
  uint8_t header[tiff::kHeaderSize];
  uint32_t firstIfd = 0;
  int32_t rc = ReadExact(doc, header, tiff::kHeaderSize);
  if (rc == 0) rc = check_header(doc, header, &firstIfd);
  if (rc == 0) rc = learn_size(doc);
  if (rc == 0) rc = check_first_ifd(doc, firstIfd);
  if (rc != 0) return fail_open(doc, rc);
  reset_open_mode(doc);
  return 0;
}

}  // namespace

extern "C" {

ZEM_API int32_t ZemTiffDocOpen(TiffDoc *doc) {
  // Refused before anything else, and not recorded as the last error.
  if (open_refused(doc)) return kErrNotTiff;
  uint32_t mode = requested_mode(doc);
  setting_recompress();
  doc->pagesDeleted = 0;
  doc->createdNew = 0;
  doc->indexStale = 0;
  doc->writesSinceFlush = 0;
  doc->fileHandle = DocOpenFile(doc);
  if (doc->fileHandle < 0) return create_document(doc, doc->fileHandle, mode);
  return open_existing(doc);
}

}  // extern "C"
