// The page directory index: the IFD chain is followed lazily, two small
// reads per page (the link before it and its entry count), and never twice.
#include "document/index.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "document/ifd_order.h"
#include "document/loop_guard.h"
#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "support/byte_order.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

constexpr uint32_t kWholeChain = 0xFFFFFFFFu;

// A guard made after entries were stored (or one that lost track for want of
// memory) first takes in every entry of the offset array.
void release_loop_guard(IfdLoopGuard *guard) { delete guard; }

IfdLoopGuard &loop_guard(TiffDoc *doc) {
  if (!doc->loopGuard) {
    doc->loopGuard = {new IfdLoopGuard, release_loop_guard};
    doc->loopGuard->stale = true;
  }
  return *doc->loopGuard;
}

// Offsets are never forgotten: a directory that an edit took out of the chain
// (replaced, moved to the end of the file, deleted) still holds its old link,
// and a chain that leads back to it is as much a loop as one that leads back
// to a page of the index. So the guard only grows, one offset per store.
void note_block(IfdLoopGuard &guard, uint32_t ifd, uint16_t entries) {
  const uint64_t size = tiff::directory_size(entries);
  uint64_t &end = guard.blocks[ifd];
  end = std::max(end, ifd + size);
  guard.longestBlock = std::max(guard.longestBlock, size);
}

void sync_loop_guard(TiffDoc *doc, IfdLoopGuard &guard) {
  if (!guard.stale) return;
  const uint32_t count = tag_count(doc->ifdOffsets);
  // An array longer than the file can hold stays out: the walk refuses it.
  if (count > 1 && count - 1 > index_capacity(doc)) return;
  if (count > 1) {
    std::vector<uint32_t> all(count - 1);
    if (ZemtTagGetValues(doc->ifdOffsets, 1, ZEMT_TYPE_LONG, count - 1, all.data()) != 0) return;
    guard.offsets.insert(all.begin(), all.end());
    std::vector<uint16_t> entries(std::min(count, tag_count(doc->ifdEntryCounts)) - 1);
    if (!entries.empty() && ZemtTagGetValues(doc->ifdEntryCounts, 1, ZEMT_TYPE_SHORT,
                                             static_cast<uint32_t>(entries.size()), entries.data()) != 0)
      return;
    for (size_t k = 0; k < entries.size(); ++k) note_block(guard, all[k], entries[k]);
  }
  guard.stale = false;
}

void mark_guard_stale(TiffDoc *doc) {
  if (doc->loopGuard) doc->loopGuard->stale = true;
}

int16_t entry_count(TiffDoc *doc, uint32_t k) {
  uint16_t count = 0;
  if (ZemtTagGetValues(doc->ifdEntryCounts, k, ZEMT_TYPE_SHORT, 1, &count) != 0) return 0;
  return static_cast<int16_t>(count);
}

// 32-bit arithmetic on purpose: the link lies where a reader of the file
// would look for it, wrapped or not; the caller compares it with fileEnd.
uint32_t link_of_page(TiffDoc *doc, uint32_t k) {
  uint32_t ifd = tag_value(doc->ifdOffsets, k);
  return ifd + tiff::kEntryCountSize +
         tiff::kEntrySize * static_cast<uint32_t>(static_cast<int32_t>(entry_count(doc, k)));
}

int32_t end_of_chain(TiffDoc *doc) {
  doc->chainEnded = 1;
  return set_last_error(doc, kErrNoSuchPage);
}

// The offset of page k's IFD from the link of page k - 1, into *next; 0
// there when the chain ends before page k. Returns 0 or a read failure.
int32_t follow_link(TiffDoc *doc, uint32_t k, uint32_t *next) {
  *next = 0;
  uint32_t previous = tag_value(doc->ifdOffsets, k - 1);
  if (static_cast<int32_t>(previous) < static_cast<int32_t>(tiff::kHeaderSize)) return 0;
  uint32_t link = link_of_page(doc, k - 1);
  if (link >= doc->fileEnd) return 0;
  int32_t rc = doc_seek(doc, link);
  if (rc != 0) return rc;
  // A link cut off by the end of the file reads as zeros beyond it.
  uint8_t field[tiff::kLinkSize] = {};
  rc = ReadExact(doc, field, std::min<uint32_t>(tiff::kLinkSize, doc->fileEnd - link));
  if (rc != 0) return rc;
  index_note_cut_link(doc, uint64_t{link} + tiff::kLinkSize);
  uint32_t offset = load32(field, doc->bigEndian != 0);
  if (!index_ifd_offset_possible(doc, offset)) return 0;
  *next = offset;
  return 0;
}

int32_t read_entry_count(TiffDoc *doc, uint32_t ifd, uint16_t *count) {
  int32_t rc = doc_seek(doc, ifd);
  if (rc != 0) return rc;
  uint8_t field[tiff::kEntryCountSize];
  rc = ReadExact(doc, field, tiff::kEntryCountSize);
  if (rc != 0) return rc;
  *count = load16(field, doc->bigEndian != 0);
  return 0;
}

// Each page's IFD lies at its own offset between the header and fileEnd, so
// an offset array of more pages than that describes no file.
bool beyond_file_capacity(TiffDoc *doc, uint32_t k) { return k > index_capacity(doc); }

// Indexes page k (whose predecessor is indexed): its IFD offset, from the
// link before it unless known, and its entry count. 0, kErrNoSuchPage at the
// end of the chain, or a failure code.
int32_t index_page(TiffDoc *doc, IfdLoopGuard &guard, uint32_t k) {
  uint32_t ifd = 0;
  if (ZemtTagGetValues(doc->ifdOffsets, k, ZEMT_TYPE_LONG, 1, &ifd) != 0) {
    if (beyond_file_capacity(doc, k)) return end_of_chain(doc);
    int32_t rc = follow_link(doc, k, &ifd);
    if (rc != 0) return set_last_error(doc, rc);
    if (ifd == 0 || guard.offsets.contains(ifd)) return end_of_chain(doc);
    // Without this entry the entry count below would land one page early.
    rc = tag_set_value(doc->ifdOffsets, k, ifd);
    if (rc != 0) return rc;
    guard.offsets.insert(ifd);
  }
  uint16_t count = 0;
  if (ZemtTagGetValues(doc->ifdEntryCounts, k, ZEMT_TYPE_SHORT, 1, &count) != 0) {
    int32_t rc = read_entry_count(doc, ifd, &count);
    if (rc != 0) return set_last_error(doc, rc);
    rc = ZemtTagSetValues(doc->ifdEntryCounts, k, ZEMT_TYPE_SHORT, 1, &count);
    if (rc != 0) return rc;
    if (k > 0) note_block(guard, ifd, count);
  }
  return 0;
}

int32_t walk(TiffDoc *doc, uint32_t n) {
  uint32_t counted = tag_count(doc->ifdEntryCounts);
  if (counted > n) return 0;
  // A host can raise the count of the offset array at will. More pages than
  // the file can hold describe no TIFF file: refused at once, not read.
  const uint32_t known = tag_count(doc->ifdOffsets);
  if (known > 1 && known - 1 > index_capacity(doc)) return set_last_error(doc, kErrNotTiff);
  IfdLoopGuard &guard = loop_guard(doc);
  sync_loop_guard(doc, guard);
  for (uint32_t k = counted;; ++k) {
    int32_t rc = index_page(doc, guard, k);
    if (rc != 0) return rc;
    if (k == n) return 0;
  }
}

}  // namespace

int32_t WalkIfdChain(TiffDoc *doc, uint32_t n) {
  if (doc->ifdOffsets == nullptr || doc->ifdEntryCounts == nullptr) return set_last_error(doc, kErrMissingProperty);
  try {
    return walk(doc, n);
  } catch (const std::exception &) {
    // Out of memory, or a count no buffer can hold (std::length_error).
    mark_guard_stale(doc);
    return set_last_error(doc, kErrNoMemory);
  }
}

int32_t index_page_count(TiffDoc *doc) {
  uint32_t count = tag_count(doc->ifdOffsets);
  return count == 0 ? 0 : static_cast<int32_t>(count - 1);
}

bool index_ifd_offset_possible(const TiffDoc *doc, uint32_t offset) {
  return static_cast<int32_t>(offset) >= static_cast<int32_t>(tiff::kHeaderSize) && offset < doc->fileEnd;
}

uint32_t index_link_position(TiffDoc *doc, int32_t k) {
  if (k <= 0) return tiff::kFirstIfdField;
  return link_of_page(doc, static_cast<uint32_t>(k));
}

void index_note_next_ifd(TiffDoc *doc, int32_t k, uint32_t offset) {
  if (!index_ifd_offset_possible(doc, offset)) {
    doc->chainEnded = 1;
    return;
  }
  if (k < 0 || doc->ifdOffsets == nullptr) return;
  uint32_t next = static_cast<uint32_t>(k) + 1;
  // Only an append is new knowledge: an entry already there came from the
  // same link, or from an edit that rewrote the link and the index together.
  if (next != tag_count(doc->ifdOffsets)) return;
  try {
    IfdLoopGuard &guard = loop_guard(doc);
    sync_loop_guard(doc, guard);
    if (guard.offsets.contains(offset)) {
      doc->chainEnded = 1;
      return;
    }
    if (tag_set_value(doc->ifdOffsets, next, offset) != 0) return;
    guard.offsets.insert(offset);
  } catch (const std::exception &) {
    mark_guard_stale(doc);
  }
}

void index_stored(TiffDoc *doc, uint32_t offset, int32_t entries) {
  try {
    IfdLoopGuard &guard = loop_guard(doc);
    guard.offsets.insert(offset);
    if (entries >= 0) note_block(guard, offset, static_cast<uint16_t>(entries));
  } catch (const std::exception &) {
    mark_guard_stale(doc);
  }
}

void index_note_cut_link(TiffDoc *doc, uint64_t linkEnd) {
  if (linkEnd > doc->fileEnd && linkEnd > doc->cutLinkEnd) doc->cutLinkEnd = static_cast<uint32_t>(linkEnd);
}

int32_t index_seal_cut_link(TiffDoc *doc) {
  if (doc->cutLinkEnd <= doc->fileEnd) return 0;
  const uint8_t zeros[tiff::kLinkSize] = {};
  if (int32_t rc = doc_seek(doc, doc->fileEnd); rc != 0) return rc;
  const uint32_t missing = doc->cutLinkEnd - doc->fileEnd;
  const int32_t rc = doc_write(doc, zeros, missing);
  if (rc < 0) return rc;
  return static_cast<uint32_t>(rc) == missing ? 0 : int32_t{kErrDiskFull};
}

bool index_block_meets_directory(TiffDoc *doc, uint64_t start, uint64_t end, uint32_t own) {
  try {
    IfdLoopGuard &guard = loop_guard(doc);
    sync_loop_guard(doc, guard);
    if (guard.stale) return true;
    const uint64_t from = start > guard.longestBlock ? start - guard.longestBlock : 0;
    auto it = guard.blocks.lower_bound(static_cast<uint32_t>(std::min<uint64_t>(from, UINT32_MAX)));
    for (; it != guard.blocks.end() && it->first < end; ++it)
      if (it->first != own && it->second > start) return true;
    return false;
  } catch (const std::exception &) {
    mark_guard_stale(doc);
    return true;
  }
}

extern "C" {

ZEM_API int32_t ZemTiffDocPageCount(TiffDoc *doc) {
  int32_t rc = WalkIfdChain(doc, kWholeChain);
  if (rc != 0 && rc != kErrNoSuchPage) return set_last_error(doc, rc);
  return index_page_count(doc);
}

ZEM_API int32_t ZemTiffDocPageCheck(TiffDoc *doc, int32_t page, int32_t *chainEnded) {
  int32_t rc = WalkIfdChain(doc, static_cast<uint32_t>(page));
  if (rc != 0 && rc != kErrNoSuchPage) return set_last_error(doc, rc);
  if (chainEnded != nullptr) *chainEnded = doc->chainEnded;
  return index_page_count(doc);
}

}  // extern "C"
