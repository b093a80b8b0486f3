// Zeroes for what no page uses. The chain is read anew for what it still
// uses, so that bytes two pages share stay while one of them remains.
#include "document/wipe.h"

#include <algorithm>
#include <cstring>

#include "document/commit.h"
#include "document/index.h"
#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "io/file_functions.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

constexpr uint32_t kZeroPiece = 65536;

int32_t used_by_chain(TiffDoc *doc, std::vector<ByteRange> *used) {
  if (int32_t rc = index_walk_all(doc); rc != 0) return rc;
  used->push_back({0, std::min<uint32_t>(tiff::kHeaderSize, doc->fileEnd)});
  const uint32_t count = tag_count(doc->ifdOffsets);
  for (uint32_t k = 1; k < count; ++k) {
    if (int32_t rc = page_extents(doc, tag_value(doc->ifdOffsets, k, 0), used); rc != 0) return rc;
  }
  merge_ranges(used);
  return 0;
}

// The zeros go over bytes that only the old chain used: the edit that left
// them behind must be on the disk first, or a power cut could keep the
// zeros and lose the edit, zeroing pages the file still links. A flush
// after every write of the edit (Sync 2) has made it so already; Sync 0
// asks for no flushes.
int32_t flush_edit_before_zeros(TiffDoc *doc) {
  if (doc->writesSinceFlush == 0 || edit_sync_level(doc) == 0) return 0;
  if (int32_t rc = FileFlushData(doc->io, doc->fileHandle); rc != 0) return rc;
  doc->writesSinceFlush = 0;
  return 0;
}

// Pieces that hold zeros already are left alone: a second wipe writes
// nothing. The number of bytes zeroed, or a code.
int64_t write_zeros(TiffDoc *doc, const ByteRange &range) {
  static const uint8_t kZeros[kZeroPiece] = {};
  std::vector<uint8_t> piece(kZeroPiece);
  int64_t zeroed = 0;
  for (uint32_t at = range.start; at < range.end;) {
    const uint32_t n = std::min(kZeroPiece, range.end - at);
    if (int32_t rc = doc_seek(doc, at); rc != 0) return rc;
    if (int32_t rc = ReadExact(doc, piece.data(), n); rc != 0) return rc;
    if (std::memcmp(piece.data(), kZeros, n) != 0) {
      if (int32_t rc = flush_edit_before_zeros(doc); rc != 0) return rc;
      if (int32_t rc = doc_seek(doc, at); rc != 0) return rc;
      if (int32_t rc = doc_write(doc, kZeros, n); rc < 0) return rc;
      zeroed += n;
    }
    at += n;
  }
  return zeroed;
}

}  // namespace

int32_t extents_of_pages(TiffDoc *doc, const std::vector<uint32_t> &ifds, std::vector<ByteRange> *out) {
  for (uint32_t ifd : ifds) {
    if (int32_t rc = page_extents(doc, ifd, out); rc != 0) return rc;
  }
  return 0;
}

int32_t wipe_unused(TiffDoc *doc, std::vector<ByteRange> candidates) {
  std::vector<ByteRange> used;
  if (int32_t rc = used_by_chain(doc, &used); rc != 0) return rc;
  merge_ranges(&candidates);
  uint64_t zeroed = 0;
  for (const ByteRange &range : ranges_outside(candidates, used)) {
    const int64_t written = write_zeros(doc, range);
    if (written < 0) return static_cast<int32_t>(written);
    zeroed += static_cast<uint64_t>(written);
  }
  if (zeroed != 0) {
    if (int32_t rc = FileFlushData(doc->io, doc->fileHandle); rc != 0) return rc;
    doc->writesSinceFlush = 0;
  }
  return static_cast<int32_t>(std::min<uint64_t>(zeroed, INT32_MAX));
}

bool wipe_requested(TiffDoc *doc) {
  ZemtTag *tag = doc->docTags == nullptr ? nullptr : ZemtTagListFind(doc->docTags, kPropWipe);
  uint32_t value = 0;
  return tag != nullptr && ZemtTagGetLong(tag, &value) == 0 && value != 0;
}

extern "C" {

ZEM_API int32_t ZemTiffDocWipe(TiffDoc *doc) {
  if (doc == nullptr) return kErrInvalidHandle;
  // Within a batch the old chain is still the document: its bytes are used.
  if (edit_in_batch(doc)) return set_last_error(doc, kErrEditBatch);
  int32_t rc = 0;
  try {
    EditScope edit(doc);
    rc = edit.result();
    if (rc == 0) rc = edit.commit();
    if (rc == 0 && doc->fileEnd > tiff::kHeaderSize) rc = wipe_unused(doc, {{tiff::kHeaderSize, doc->fileEnd}});
  } catch (const std::exception &) {
    rc = kErrNoMemory;
  }
  return rc < 0 ? set_last_error(doc, rc) : rc;
}

}  // extern "C"
