// The page directory index: the IFD chain is followed lazily, two small
// reads per page (the link before it and its entry count), and never twice.
#include "document/index.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "document/commit.h"
#include "document/loop_guard.h"
#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "io/file_functions.h"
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
  auto at = guard.blocks.try_emplace(guard.blocks.end(), ifd, 0);
  at->second = std::max(at->second, ifd + size);
  guard.longestBlock = std::max(guard.longestBlock, size);
}

void sync_loop_guard(TiffDoc *doc, IfdLoopGuard &guard) {
  if (!guard.stale) return;
  const uint32_t count = tag_count(doc->ifdOffsets);
  // An array longer than the file can hold stays out: the walk refuses it.
  if (index_exceeds_capacity(doc, count)) return;
  if (count > 1) {
    std::vector<uint32_t> all(count - 1);
    if (ZemtTagGetValues(doc->ifdOffsets, 1, ZEMT_TYPE_LONG, count - 1, all.data()) != 0) return;
    for (uint32_t offset : all) guard.offsets.insert(offset);
  }
  // The blocks are taken in again, from the arrays and the retired ones.
  guard.blocksTaken = 0;
  guard.retiredTaken = 0;
  guard.stale = false;
}

void mark_guard_stale(TiffDoc *doc) {
  if (doc->loopGuard) doc->loopGuard->stale = true;
}

// Number of entries from entry 0 that both index arrays hold.
uint32_t entries_with_counts(TiffDoc *doc) {
  return std::min(tag_count(doc->ifdOffsets), tag_count(doc->ifdEntryCounts));
}

// Reads entries `first` to `end` - 1 of both arrays as blocks. False when
// they cannot be read.
bool read_blocks(TiffDoc *doc, uint32_t first, uint32_t end, std::vector<IfdBlock> *out) {
  const uint32_t n = end - first;
  std::vector<uint32_t> ifds(n);
  std::vector<uint16_t> entries(n);
  if (ZemtTagGetValues(doc->ifdOffsets, first, ZEMT_TYPE_LONG, n, ifds.data()) != 0 ||
      ZemtTagGetValues(doc->ifdEntryCounts, first, ZEMT_TYPE_SHORT, n, entries.data()) != 0)
    return false;
  out->reserve(out->size() + n);
  for (uint32_t i = 0; i < n; ++i) out->push_back(IfdBlock{ifds[i], entries[i]});
  return true;
}

// Brings the block record up to the arrays and the retired blocks. False
// when the arrays cannot be read, or hold more pages than the file can.
bool take_in_blocks(TiffDoc *doc, IfdLoopGuard &guard) {
  const uint32_t pairs = entries_with_counts(doc);
  if (index_exceeds_capacity(doc, pairs)) return false;
  if (pairs > guard.blocksTaken + 1) {
    std::vector<IfdBlock> more;
    if (!read_blocks(doc, guard.blocksTaken + 1, pairs, &more)) return false;
    for (const IfdBlock &block : more) note_block(guard, block.ifd, block.entries);
    guard.blocksTaken = pairs - 1;
  }
  for (; guard.retiredTaken < guard.retired.size(); ++guard.retiredTaken) {
    const IfdBlock &block = guard.retired[guard.retiredTaken];
    note_block(guard, block.ifd, block.entries);
  }
  return true;
}

int16_t entry_count(TiffDoc *doc, uint32_t k) {
  uint16_t count = 0;
  if (ZemtTagGetValues(doc->ifdEntryCounts, k, ZEMT_TYPE_SHORT, 1, &count) != 0) return 0;
  return static_cast<int16_t>(count);
}

// 32-bit arithmetic on purpose: the link lies where a reader of the file
// would look for it, wrapped or not; the caller compares it with fileEnd.
uint32_t link_after(uint32_t ifd, int16_t entries) {
  return ifd + tiff::kEntryCountSize + tiff::kEntrySize * static_cast<uint32_t>(static_cast<int32_t>(entries));
}

uint32_t link_of_page(TiffDoc *doc, uint32_t k) {
  return link_after(tag_value(doc->ifdOffsets, k), entry_count(doc, k));
}

int32_t end_of_chain(TiffDoc *doc) {
  doc->chainEnded = 1;
  return set_last_error(doc, kErrNoSuchPage);
}

// The reads of one walk. Through a host's table, or on a handle whose reads
// cost no system call (a mapped file), every field is its own seek and read,
// as the walk has always made them. On a local file of the default
// functions a read fetches a block from the field on, and the fields after
// it that lie further on in the block are served from it, so that a chain
// of directories close together costs one system call per block rather
// than two per page.
//
// That is as coherent as a read per field, whoever writes the file
// meanwhile. A read copies the file's bytes in ascending order, and an edit
// writes what it links in before the link that makes it visible, at the end
// of the file, after every link it may change. So a link the block shows
// new leads to bytes that were in place before the link was copied, and a
// field served after it from further on in the block was copied later
// still. A field behind the last one served (a chain that leads back) is
// read anew. The block lives for one walk: the next call reads the file as
// it is then.
class FieldReader {
 public:
  explicit FieldReader(TiffDoc *doc) : doc_(doc), blocks_(FileReadsInBlocks(doc->io, doc->fileHandle)) {}

  // Reads exactly `n` bytes at `at`: 0, kErrShortRead, or the read's code.
  int32_t read(uint32_t at, uint8_t *out, uint32_t n) {
    if (!blocks_) return read_field(at, out, n);
    if (!served_from_block(at, out, n)) {
      if (int32_t rc = fetch(at, n); rc != 0) return rc;
      if (!served_from_block(at, out, n)) return kErrShortRead;
    }
    return 0;
  }

 private:
  static constexpr uint32_t kFirstBlock = 4096;
  static constexpr uint32_t kLargestBlock = 64 * 1024;

  int32_t read_field(uint32_t at, uint8_t *out, uint32_t n) {
    int32_t rc = doc_seek(doc_, at);
    return rc != 0 ? rc : ReadExact(doc_, out, n);
  }

  bool served_from_block(uint32_t at, uint8_t *out, uint32_t n) {
    if (at < servedUpTo_ || at < start_ || uint64_t{at} + n > uint64_t{start_} + length_) return false;
    std::memcpy(out, block_.data() + (at - start_), n);
    servedUpTo_ = at + n;
    return true;
  }

  // A miss just past the block (a chain of directories close together)
  // doubles the next block; one further away starts small again, so that
  // directories far apart cost a small read each.
  int32_t fetch(uint32_t at, uint32_t n) {
    const uint64_t blockEnd = uint64_t{start_} + length_;
    const bool near = length_ != 0 && at >= start_ && at < blockEnd + size_;
    size_ = near ? std::min(size_ * 2, kLargestBlock) : kFirstBlock;
    const uint32_t toEnd = at < doc_->fileEnd ? doc_->fileEnd - at : 0;
    const uint32_t want = std::max(n, std::min(size_, toEnd));
    block_.resize(std::max<size_t>(block_.size(), want));
    length_ = 0;
    servedUpTo_ = 0;
    if (int32_t rc = doc_seek(doc_, at); rc != 0) return rc;
    const int32_t got = doc_read(doc_, block_.data(), want);
    if (got < 0) return got;
    start_ = at;
    length_ = static_cast<uint32_t>(got);
    return 0;
  }

  TiffDoc *doc_;
  bool blocks_;
  std::vector<uint8_t> block_;
  uint32_t start_ = 0;
  uint32_t length_ = 0;
  uint32_t servedUpTo_ = 0;
  uint32_t size_ = kFirstBlock;
};

// What the walk knows of the page it indexed last.
struct IndexedPage {
  uint32_t ifd = 0;
  int16_t entries = 0;
};

// The link of `ifd` ended the chain holding `link`.
void note_chain_end(IfdLoopGuard &guard, uint32_t ifd, uint32_t link) {
  guard.endIfd = ifd;
  guard.endLink = link;
}

// The offset of the IFD after `previous` from its link, into *next; 0 there
// when the chain ends. *held: what the link holds, as a reader finds it.
// Returns 0 or a read failure.
int32_t follow_link(TiffDoc *doc, FieldReader &reader, const IndexedPage &previous, uint32_t *next, uint32_t *held) {
  *next = 0;
  *held = 0;
  if (static_cast<int32_t>(previous.ifd) < static_cast<int32_t>(tiff::kHeaderSize)) return 0;
  uint32_t link = link_after(previous.ifd, previous.entries);
  // A reader may meet a link, and the directory it leads to, that another
  // handle wrote past the end this handle knows.
  doc_reaches(doc, uint64_t{link} + tiff::kLinkSize);
  if (link >= doc->fileEnd) {
    // The directory itself runs past the end: its missing entries and link
    // read as zeros, and stay so (index_seal_cut_link).
    index_note_cut_link(doc, uint64_t{link} + tiff::kLinkSize);
    return 0;
  }
  // A link cut off by the end of the file reads as zeros beyond it.
  uint8_t field[tiff::kLinkSize] = {};
  int32_t rc = reader.read(link, field, std::min<uint32_t>(tiff::kLinkSize, doc->fileEnd - link));
  if (rc != 0) return rc;
  index_note_cut_link(doc, uint64_t{link} + tiff::kLinkSize);
  uint32_t offset = load32(field, doc->bigEndian != 0);
  *held = offset;
  if (offset != 0) doc_reaches(doc, uint64_t{offset} + tiff::kEntryCountSize);
  if (!index_ifd_offset_possible(doc, offset)) return 0;
  *next = offset;
  return 0;
}

int32_t read_entry_count(TiffDoc *doc, FieldReader &reader, uint32_t ifd, uint16_t *count) {
  uint8_t field[tiff::kEntryCountSize];
  int32_t rc = reader.read(ifd, field, tiff::kEntryCountSize);
  if (rc != 0) return rc;
  *count = load16(field, doc->bigEndian != 0);
  return 0;
}

// Each page's IFD lies at its own offset between the header and fileEnd, so
// an offset array of more pages than that describes no file.
bool beyond_file_capacity(TiffDoc *doc, uint32_t k) { return k > index_capacity(doc); }

// Indexes page k (whose predecessor is indexed) straight in the arrays: its
// IFD offset, from the link before it unless known, and its entry count,
// unless known. 0 with the page in *page, kErrNoSuchPage at the end of the
// chain, or a failure code.
int32_t index_page(TiffDoc *doc, IfdLoopGuard &guard, FieldReader &reader, uint32_t k, IndexedPage *page) {
  uint32_t ifd = 0;
  if (ZemtTagGetValues(doc->ifdOffsets, k, ZEMT_TYPE_LONG, 1, &ifd) != 0) {
    if (beyond_file_capacity(doc, k)) return end_of_chain(doc);
    const IndexedPage previous{tag_value(doc->ifdOffsets, k - 1), entry_count(doc, k - 1)};
    uint32_t held = 0;
    int32_t rc = follow_link(doc, reader, previous, &ifd, &held);
    if (rc != 0) return set_last_error(doc, rc);
    if (ifd == 0 || guard.offsets.contains(ifd)) {
      note_chain_end(guard, previous.ifd, held);
      return end_of_chain(doc);
    }
    // Without this entry the entry count below would land one page early.
    rc = tag_set_value(doc->ifdOffsets, k, ifd);
    if (rc != 0) return rc;
    guard.offsets.insert(ifd);
  }
  uint16_t count = 0;
  if (ZemtTagGetValues(doc->ifdEntryCounts, k, ZEMT_TYPE_SHORT, 1, &count) != 0) {
    int32_t rc = read_entry_count(doc, reader, ifd, &count);
    if (rc != 0) return set_last_error(doc, rc);
    rc = ZemtTagSetValues(doc->ifdEntryCounts, k, ZEMT_TYPE_SHORT, 1, &count);
    if (rc != 0) return rc;
  }
  *page = IndexedPage{ifd, static_cast<int16_t>(count)};
  return 0;
}

// Pages the walk appends past the end of both arrays, stored a batch at a
// time: two engine calls per batch instead of two per page. The walk stores
// what it holds before it returns, so the arrays are complete whenever
// anyone else can look.
class PendingPages {
 public:
  static constexpr uint32_t kBatch = 1024;

  PendingPages(TiffDoc *doc, IfdLoopGuard &guard, uint32_t first) : doc_(doc), guard_(guard), first_(first) {
    offsets_.reserve(kBatch);
    counts_.reserve(kBatch);
  }
  PendingPages(const PendingPages &) = delete;
  PendingPages &operator=(const PendingPages &) = delete;
  ~PendingPages() { store(); }

  bool full() const { return offsets_.size() == kBatch; }
  // The offset of the next page, already in the loop guard; then its count.
  void add_offset(uint32_t ifd) { offsets_.push_back(ifd); }
  void add_count(uint16_t count) { counts_.push_back(count); }

  // Stores the pages held. 0, or the code of the store that fails: then
  // the arrays hold what one store per value would have left, and the loop
  // guard forgets the offsets that did not go in.
  int32_t store() {
    if (offsets_.empty()) return 0;
    const auto n = static_cast<uint32_t>(offsets_.size());
    const auto counted = static_cast<uint32_t>(counts_.size());
    int32_t rc = ZemtTagSetValues(doc_->ifdOffsets, first_, ZEMT_TYPE_LONG, n, offsets_.data());
    if (rc == 0 && counted > 0)
      rc = ZemtTagSetValues(doc_->ifdEntryCounts, first_, ZEMT_TYPE_SHORT, counted, counts_.data());
    if (rc != 0) rc = store_one_by_one();
    first_ += n;
    offsets_.clear();
    counts_.clear();
    return rc;
  }

 private:
  int32_t store_one_by_one() {
    for (uint32_t i = 0; i < offsets_.size(); ++i) {
      int32_t rc = tag_set_value(doc_->ifdOffsets, first_ + i, offsets_[i]);
      if (rc != 0) return forget_from(i, rc);
      if (i < counts_.size()) rc = ZemtTagSetValues(doc_->ifdEntryCounts, first_ + i, ZEMT_TYPE_SHORT, 1, &counts_[i]);
      if (rc != 0) return forget_from(i + 1, rc);
    }
    return 0;
  }

  // Values from `i` on did not go in: none of them stays in the arrays.
  int32_t forget_from(uint32_t i, int32_t rc) {
    if (tag_count(doc_->ifdOffsets) > first_ + i) ZemtTagSetCount(doc_->ifdOffsets, first_ + i);
    for (uint32_t j = i; j < offsets_.size(); ++j) guard_.offsets.erase(offsets_[j]);
    return rc;
  }

  TiffDoc *doc_;
  IfdLoopGuard &guard_;
  uint32_t first_;
  std::vector<uint32_t> offsets_;
  std::vector<uint16_t> counts_;
};

// How a page appended through PendingPages went.
enum class Appended { Page, ChainEnded, ReadFailed };

// Indexes page k past the end of both arrays from the page before it.
Appended append_page(TiffDoc *doc, IfdLoopGuard &guard, FieldReader &reader, uint32_t k, PendingPages &pending,
                     IndexedPage *page, int32_t *failure) {
  if (beyond_file_capacity(doc, k)) return Appended::ChainEnded;
  uint32_t ifd = 0, held = 0;
  *failure = follow_link(doc, reader, *page, &ifd, &held);
  if (*failure != 0) return Appended::ReadFailed;
  if (ifd == 0 || guard.offsets.contains(ifd)) {
    note_chain_end(guard, page->ifd, held);
    return Appended::ChainEnded;
  }
  guard.offsets.insert(ifd);
  pending.add_offset(ifd);
  uint16_t count = 0;
  *failure = read_entry_count(doc, reader, ifd, &count);
  if (*failure != 0) return Appended::ReadFailed;
  pending.add_count(count);
  *page = IndexedPage{ifd, static_cast<int16_t>(count)};
  return Appended::Page;
}

int32_t walk(TiffDoc *doc, uint32_t n) {
  uint32_t counted = tag_count(doc->ifdEntryCounts);
  if (counted > n) return 0;
  // A host can raise the count of the offset array at will. More pages than
  // the file can hold describe no TIFF file: refused at once, not read.
  const uint32_t known = tag_count(doc->ifdOffsets);
  if (index_exceeds_capacity(doc, known)) return set_last_error(doc, kErrNotTiff);
  IfdLoopGuard &guard = loop_guard(doc);
  sync_loop_guard(doc, guard);
  // Entries from `counted` on are new to the block record, whatever a host
  // did to the arrays since it took them in.
  if (guard.blocksTaken >= counted) guard.blocksTaken = counted > 0 ? counted - 1 : 0;

  // Pages whose offset the array holds, and the first page of the walk, go
  // straight into the arrays; the rest are appended in batches.
  uint32_t k = counted;
  IndexedPage page;
  FieldReader reader(doc);
  for (;; ++k) {
    if (k > counted && k >= known) break;
    if (int32_t rc = index_page(doc, guard, reader, k, &page); rc != 0) return rc;
    if (k == n) return 0;
  }
  PendingPages pending(doc, guard, k);
  for (;; ++k) {
    int32_t failure = 0;
    const Appended appended = append_page(doc, guard, reader, k, pending, &page, &failure);
    if (appended != Appended::Page || k == n || pending.full()) {
      // What was read goes in before anything else is recorded.
      if (int32_t rc = pending.store(); rc != 0) return rc;
      if (appended == Appended::ChainEnded) return end_of_chain(doc);
      if (appended == Appended::ReadFailed) return set_last_error(doc, failure);
      if (k == n) return 0;
    }
  }
}

}  // namespace

int32_t index_reset(TiffDoc *doc) {
  doc->indexStale = 1;
  if (doc->ifdOffsets == nullptr || doc->ifdEntryCounts == nullptr) return kErrMissingProperty;
  // As a new handle has them: entry 0, the placeholder, alone.
  const uint16_t none = 0;
  ZemtTagSetCount(doc->ifdOffsets, 1);
  ZemtTagSetCount(doc->ifdEntryCounts, 1);
  tag_set_value(doc->ifdOffsets, 0, 0);
  ZemtTagSetValues(doc->ifdEntryCounts, 0, ZEMT_TYPE_SHORT, 1, &none);
  doc->loopGuard.reset();
  doc->ifdOrder.reset();
  doc->chainEnded = 0;
  doc->cutLinkEnd = 0;
  uint8_t header[tiff::kHeaderSize];
  int32_t rc = doc_seek(doc, 0);
  if (rc == 0) rc = ReadExact(doc, header, tiff::kHeaderSize);
  if (rc != 0) return rc;
  const int32_t end = doc_seek_end(doc, 0);
  if (end < 0) return kErrSeekFailed;
  doc->fileEnd = static_cast<uint32_t>(end);
  const uint32_t first = load32(header + tiff::kFirstIfdField, doc->bigEndian != 0);
  if (first != 0 && index_ifd_offset_possible(doc, first)) {
    if (rc = tag_set_value(doc->ifdOffsets, 1, first); rc != 0) return rc;
    index_stored(doc, first, kEntriesUnknown);
  } else if (first != 0) {
    doc->chainEnded = 1;
  }
  doc->indexStale = 0;
  return 0;
}

int32_t WalkIfdChain(TiffDoc *doc, uint32_t n) {
  if (doc->ifdOffsets == nullptr || doc->ifdEntryCounts == nullptr) return set_last_error(doc, kErrMissingProperty);
  if (doc->indexStale != 0) {
    if (int32_t rc = index_reset(doc); rc != 0) return set_last_error(doc, rc);
  }
  try {
    return walk(doc, n);
  } catch (const std::exception &) {
    // Out of memory, or a count no buffer can hold (std::length_error).
    mark_guard_stale(doc);
    return set_last_error(doc, kErrNoMemory);
  }
}

uint32_t index_capacity(const TiffDoc *doc) {
  return doc->fileEnd > tiff::kHeaderSize ? doc->fileEnd - tiff::kHeaderSize : 0;
}

bool index_exceeds_capacity(const TiffDoc *doc, uint32_t count) { return count > 1 && count - 1 > index_capacity(doc); }

int32_t index_walk_all(TiffDoc *doc) {
  const int32_t rc = WalkIfdChain(doc, kWholeChain);
  return rc == kErrNoSuchPage ? 0 : rc;
}

bool index_chain_end(TiffDoc *doc, uint32_t *ifd, uint32_t *link) {
  if (doc->chainEnded == 0 || !doc->loopGuard || doc->loopGuard->endIfd == 0) return false;
  *ifd = doc->loopGuard->endIfd;
  *link = doc->loopGuard->endLink;
  return true;
}

bool index_link_ends_chain(TiffDoc *doc, uint32_t value) {
  if (value == 0 || !index_ifd_offset_possible(doc, value)) return true;
  try {
    IfdLoopGuard &guard = loop_guard(doc);
    sync_loop_guard(doc, guard);
    return guard.offsets.contains(value);
  } catch (const std::exception &) {
    mark_guard_stale(doc);
    return false;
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

namespace {

// Page open read the link of page k itself: where it ends the chain, the
// record of the chain's end learns it too.
void note_page_ends_chain(TiffDoc *doc, int32_t k, uint32_t offset) {
  doc->chainEnded = 1;
  if (k < 1 || doc->ifdOffsets == nullptr) return;
  try {
    note_chain_end(loop_guard(doc), tag_value(doc->ifdOffsets, static_cast<uint32_t>(k)), offset);
  } catch (const std::exception &) {
    mark_guard_stale(doc);
  }
}

}  // namespace

void index_note_next_ifd(TiffDoc *doc, int32_t k, uint32_t offset) {
  if (!index_ifd_offset_possible(doc, offset)) {
    note_page_ends_chain(doc, k, offset);
    return;
  }
  if (k < 0 || doc->ifdOffsets == nullptr) return;
  // Within an edit batch the link in the file of the last page the index
  // holds may still be the one the batch replaces at its commit (a delete
  // of the pages after it): once the chain has ended the index knows better.
  if (doc->chainEnded != 0 && edit_in_batch(doc)) return;
  uint32_t next = static_cast<uint32_t>(k) + 1;
  // Only an append is new knowledge: an entry already there came from the
  // same link, or from an edit that rewrote the link and the index together.
  if (next != tag_count(doc->ifdOffsets)) return;
  try {
    IfdLoopGuard &guard = loop_guard(doc);
    sync_loop_guard(doc, guard);
    if (guard.offsets.contains(offset)) {
      note_page_ends_chain(doc, k, offset);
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
    if (entries >= 0) guard.retired.push_back(IfdBlock{offset, static_cast<uint16_t>(entries)});
  } catch (const std::exception &) {
    mark_guard_stale(doc);
  }
}

void index_blocks_changing(TiffDoc *doc, uint32_t first, uint32_t n) {
  try {
    IfdLoopGuard &guard = loop_guard(doc);
    // Entries up to blocksTaken are in the record already.
    const uint32_t from = std::max(first, guard.blocksTaken + 1);
    const uint32_t to = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{first} + n, entries_with_counts(doc)));
    if (to <= from) return;
    if (to - 1 > index_capacity(doc)) return;  // no file holds them: the walk refuses the arrays
    if (!read_blocks(doc, from, to, &guard.retired)) return;
    // Set aside next to the entries already taken: these count as taken.
    if (first <= guard.blocksTaken + 1) guard.blocksTaken = to - 1;
  } catch (const std::exception &) {
    mark_guard_stale(doc);
  }
}

void index_blocks_inserted(TiffDoc *doc, uint32_t at) {
  if (doc->loopGuard && at <= doc->loopGuard->blocksTaken) ++doc->loopGuard->blocksTaken;
}

void index_blocks_removed(TiffDoc *doc, uint32_t first, uint32_t n) {
  if (!doc->loopGuard || first > doc->loopGuard->blocksTaken) return;
  uint32_t &taken = doc->loopGuard->blocksTaken;
  taken -= std::min(n, taken - first + 1);
}

void index_blocks_rearranged(TiffDoc *doc) {
  if (doc->loopGuard) doc->loopGuard->blocksTaken = 0;
}

void index_note_cut_link(TiffDoc *doc, uint64_t linkEnd) {
  if (linkEnd > doc->fileEnd && linkEnd > doc->cutLinkEnd && linkEnd <= tiff::kMaxFileOffset)
    doc->cutLinkEnd = static_cast<uint32_t>(linkEnd);
}

int32_t index_seal_cut_link(TiffDoc *doc) {
  if (doc->cutLinkEnd <= doc->fileEnd) return 0;
  // A directory cut short needs up to 12 bytes per entry it declares.
  static const uint8_t zeros[4096] = {};
  if (int32_t rc = doc_seek(doc, doc->fileEnd); rc != 0) return rc;
  for (uint32_t left = doc->cutLinkEnd - doc->fileEnd; left > 0;) {
    const uint32_t n = std::min<uint32_t>(left, sizeof zeros);
    // A write function answers 0 or a count when it succeeds; a short write
    // is the function's own failure to report.
    if (const int32_t rc = doc_write(doc, zeros, n); rc < 0) return rc;
    left -= n;
  }
  return 0;
}

bool index_block_meets_directory(TiffDoc *doc, uint64_t start, uint64_t end, uint32_t own) {
  try {
    IfdLoopGuard &guard = loop_guard(doc);
    sync_loop_guard(doc, guard);
    if (guard.stale || !take_in_blocks(doc, guard)) return true;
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
  if (int32_t rc = index_walk_all(doc); rc != 0) return set_last_error(doc, rc);
  return index_page_count(doc);
}

ZEM_API int32_t ZemTiffDocPageCheck(TiffDoc *doc, int32_t page, int32_t *chainEnded) {
  int32_t rc = WalkIfdChain(doc, static_cast<uint32_t>(page));
  if (rc != 0 && rc != kErrNoSuchPage) return set_last_error(doc, rc);
  if (chainEnded != nullptr) *chainEnded = doc->chainEnded;
  return index_page_count(doc);
}

}  // extern "C"
