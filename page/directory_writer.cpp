#include "page/directory_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "document/index.h"
#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "page/close_steps.h"
#include "page/field_types.h"
#include "page/tiff_page.h"
#include "page/write.h"
#include "support/byte_order.h"
#include "support/memory.h"
#include "support/tags.h"

namespace {

constexpr uint32_t kJpegTables = 347;
constexpr uint32_t kTypeByte = 1, kTypeUndefined = 7;
constexpr uint64_t kReserve = 512;
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kMaxOffset = 0x7FFFFFFF;  // the largest file a 32-bit offset can describe
constexpr uint32_t kOffsetChunk = 4096;      // strip offsets asked of the engine at a time
constexpr uint32_t kValuePiece = 65536;      // bytes of one value written at a time

uint64_t even(uint64_t v) { return v + (v & 1u); }

bool overlaps(uint64_t a, uint64_t aSize, uint64_t b, uint64_t bSize) { return a < b + bSize && b < a + aSize; }

struct Range {
  uint64_t start, size;
};

// Everything one directory write needs to know, settled before the first
// byte is written.
struct Plan {
  uint64_t dir = 0;                 // D
  uint64_t cursor = 0;              // C
  uint64_t limit = kNoLimit;        // values must end here (the room in place)
  uint64_t room = 0;                // R
  bool padBeforeDirectory = false;  // D is the end of the file rounded up
  bool oddDirectory = false;
};

struct Context {
  TiffPage *page;
  TiffDoc *doc;
  bool readPage;
  uint32_t sizeDir;    // S_dir
  uint64_t sizeTotal;  // S_total
  std::vector<DirectoryEntry> entries;
};

DirectoryEntry make_entry(ZemtTag *tag) {
  DirectoryEntry e;
  e.tag = tag;
  e.id = static_cast<uint16_t>(tag_id(tag));
  const uint32_t type = tag_type(tag);
  const uint32_t flags = tag_flags(tag);
  e.count = tag_count(tag);
  e.inFile = (flags & ZEMT_FLAG_IN_FILE) != 0;
  e.changed = (flags & ZEMT_FLAG_CHANGED) != 0;
  if (e.id == kJpegTables || type == kTypeUndefined) {
    // JPEGTables is held as BYTE; the engine's type 7 is a text of 16-bit
    // units. Both go to the file as UNDEFINED, one byte per value.
    e.fileType = kTypeUndefined;
    e.fetchType = kTypeByte;
  } else {
    e.fileType = static_cast<uint16_t>(type);
    e.fetchType = field_type_known(type) ? type : 0;
  }
  e.size = field_byte_size(e.fileType, e.count);
  return e;
}

bool file_order_differs(const TiffDoc *doc) {
  return (doc->bigEndian != 0) != (std::endian::native == std::endian::big);
}

// ---- sizes and the old directory's room ---------------------------------

uint64_t total_size(const Context &cx) {
  uint64_t total = cx.sizeDir;
  for (const DirectoryEntry &e : cx.entries)
    if (e.outOfLine()) total += even(e.size);
  return total;
}

uint64_t old_size(const OldEntry &o) { return field_byte_size(o.type, o.count); }

// The old directory with the values that follow it without a gap; sets
// *adjacent when something starts right behind an odd-sized value, where
// the pad byte would be.
uint64_t old_room(const Context &cx, uint32_t d0, bool *adjacent) {
  const int32_t n = old_entry_count(cx.page);
  uint64_t room = 6 + 12 * uint64_t(n);
  uint64_t pos = d0 + room;
  uint64_t lastOdd = 0;
  for (int32_t k = 0; k < n; ++k) {
    const OldEntry o = old_entry(cx.page, k);
    const uint64_t size = old_size(o);
    if (size <= 4 || o.value != pos) continue;
    room += size;
    pos += size;
    if ((size & 1u) != 0 && o.value >= lastOdd) lastOdd = o.value + size;
    room = even(room);
  }
  *adjacent = false;
  if (lastOdd == 0) return room;
  for (int32_t k = 0; k < n; ++k) {
    const OldEntry o = old_entry(cx.page, k);
    const bool candidate = old_size(o) > 4 || o.tag == 273;
    if (candidate && o.value == lastOdd) {
      room -= 1;
      *adjacent = true;
    }
  }
  return room;
}

// Read in chunks: a crafted page can claim hundreds of millions of offsets.
// No offset is below 0, so the scan ends at the first 0; values that the
// tag only counts (their data lay outside the file) read as 0 and end it at
// once.
uint64_t smallest_data_offset(TiffPage *page, bool *found) {
  ZemtTag *offsets = page->stripOffsets != nullptr ? page->stripOffsets : page->tileOffsets;
  *found = false;
  uint64_t m = kMaxOffset;
  const uint32_t n = tag_count(offsets);
  uint32_t chunk[kOffsetChunk];
  for (uint32_t k = 0; k < n && m != 0;) {
    const uint32_t take = std::min<uint32_t>(kOffsetChunk, n - k);
    if (ZemtTagGetValues(offsets, k, ZEMT_TYPE_LONG, take, chunk) != 0) break;
    m = std::min<uint64_t>(m, *std::min_element(chunk, chunk + take));
    *found = true;
    k += take;
  }
  return m;
}

// The walk's end-of-chain code is an answer here, not a failure of the close.
bool single_page(TiffDoc *doc) {
  const int32_t saved = doc->lastError;
  const bool single = WalkIfdChain(doc, 2) == kErrNoSuchPage;
  doc->lastError = saved;
  return single;
}

// ---- placement ----------------------------------------------------------

Plan at_end_of_file(const Context &cx) {
  Plan p;
  p.dir = even(cx.doc->fileEnd);
  p.padBeforeDirectory = p.dir != cx.doc->fileEnd;
  p.cursor = p.dir + cx.sizeDir;
  return p;
}

Plan in_place(const Context &cx, uint32_t d0, uint64_t room, bool valuesAtEnd, uint64_t limit) {
  Plan p;
  p.dir = d0;
  p.room = room;
  p.cursor = valuesAtEnd ? cx.doc->fileEnd : d0 + uint64_t{cx.sizeDir};
  p.limit = valuesAtEnd ? kNoLimit : limit;
  return p;
}

Plan place_with_reserve(Context &cx, uint32_t compared) {
  TiffPage *page = cx.page;
  if (!cx.readPage) {
    if (page->reserveEnd >= kReserve && cx.sizeTotal <= kReserve) {
      Plan p;
      p.dir = page->reserveEnd - kReserve;
      p.cursor = p.dir + cx.sizeDir;
      p.limit = page->reserveEnd;
      return p;
    }
    return at_end_of_file(cx);
  }
  const uint32_t d0 = tag_value(cx.doc->ifdOffsets, static_cast<uint32_t>(page->pageNumber));
  bool adjacent = false;
  const uint64_t room = old_room(cx, d0, &adjacent);
  if (adjacent) return at_end_of_file(cx);
  bool hasData = false;
  const uint64_t m = smallest_data_offset(page, &hasData);
  const bool gap = hasData && m == uint64_t{d0} + kReserve;
  // The room never reaches into the page's data.
  const uint64_t dataStart = hasData && m > d0 ? m : kNoLimit;
  Plan p;
  if (room >= cx.sizeTotal) {
    p = in_place(cx, d0, room, false, std::min(uint64_t{d0} + room, dataStart));
  } else if (gap) {
    if (cx.sizeTotal > kReserve) return at_end_of_file(cx);
    p = in_place(cx, d0, room, false, m);
  } else if (single_page(cx.doc) && compared <= static_cast<uint32_t>(old_entry_count(page))) {
    p = in_place(cx, d0, room, true, kNoLimit);
  } else {
    return at_end_of_file(cx);
  }
  p.oddDirectory = (d0 & 1u) != 0;
  return p;
}

Plan place(Context &cx, uint32_t compared) {
  if (cx.doc->ifdBeforeData != 0) return place_with_reserve(cx, compared);
  if (cx.readPage && compared <= static_cast<uint32_t>(old_entry_count(cx.page))) {
    const uint32_t d0 = tag_value(cx.doc->ifdOffsets, static_cast<uint32_t>(cx.page->pageNumber));
    return in_place(cx, d0, 0, true, kNoLimit);
  }
  return at_end_of_file(cx);
}

// ---- offsets of out-of-line values --------------------------------------

const OldEntry *find_old(const std::vector<OldEntry> &old, uint16_t id) {
  for (const OldEntry &o : old)
    if (o.tag == id) return &o;
  return nullptr;
}

struct Assigner {
  Plan &plan;
  uint64_t fileEnd;
  std::vector<Range> taken;  // the directory block and every value placed or kept, by start

  // Only the bytes the file holds of a value that stays where it is can be
  // harmed by a value placed after it: past the end there is nothing.
  uint64_t kept_size(uint64_t size, uint32_t offset) const {
    return offset >= fileEnd ? 0 : std::min<uint64_t>(size, fileEnd - offset);
  }

  bool clashes(uint64_t start, uint64_t size) const {
    for (const Range &r : taken)
      if (overlaps(start, size, r.start, r.size)) return true;
    return false;
  }

  void pad_cursor() {
    if ((plan.cursor & 1u) != 0 && !plan.oddDirectory) plan.cursor += 1;
  }

  // The bytes a value at a new place takes, its pad byte included.
  uint64_t span(const DirectoryEntry &e) const { return e.size + ((e.size & 1u) != 0 && !plan.oddDirectory ? 1 : 0); }

  // A value at the cursor must not land on a value placed or kept before.
  // Those ranges ascend, so one pass leaves the cursor at the first gap
  // that holds the value.
  bool new_place(DirectoryEntry &e) {
    pad_cursor();  // TIFF wants values on word boundaries
    for (const Range &r : taken) {
      if (overlaps(plan.cursor, span(e), r.start, r.size)) {
        plan.cursor = r.start + r.size;
        pad_cursor();
      }
    }
    const uint64_t end = plan.cursor + span(e);
    if (end > plan.limit || end > kMaxOffset) return false;
    e.offset = static_cast<uint32_t>(plan.cursor);
    e.newPlace = true;
    e.writeValues = true;
    take(plan.cursor, span(e));
    plan.cursor += e.size;
    return true;
  }

  void take(uint64_t start, uint64_t size) {
    if (size == 0) return;
    auto at =
        std::upper_bound(taken.begin(), taken.end(), start, [](uint64_t s, const Range &r) { return s < r.start; });
    taken.insert(at, Range{start, size});
  }

  void keep(DirectoryEntry &e, uint32_t offset, bool write) {
    e.offset = offset;
    e.writeValues = write;
    const uint64_t size = kept_size(e.size, offset);
    take(offset, size);
    if (offset == plan.cursor) plan.cursor += size;
  }

  // Values the driver never read stay where the old directory said they
  // are, and are not written: those left in the file, and those whose
  // place lay outside it (they read as zeros). Writing the zeros anew
  // could cost up to 2 GB for a count that no file holds.
  bool stays_unread(const DirectoryEntry &e, const OldEntry &o) const {
    // A host that set new values for data left in the file wants them written.
    if (e.inFile) return !e.changed;
    return !e.changed && uint64_t{o.value} + old_size(o) > fileEnd;
  }

  // False when the plan cannot hold: a value that stays lies under the new
  // directory or a value placed before it, or the values outgrow the room.
  bool assign(DirectoryEntry &e, const OldEntry *o) {
    if (o != nullptr && stays_unread(e, *o)) {
      if (clashes(o->value, kept_size(e.size, o->value))) return false;
      keep(e, o->value, false);
    } else if (o != nullptr && keepable(e, *o)) {
      keep(e, o->value, e.changed);
    } else if (!new_place(e)) {
      return false;
    }
    pad_cursor();
    return true;
  }

  // Values the host left alone, or changed without growing, stay where they
  // are unless they lie in the room that is being refilled. Changed values
  // are written over their old place, so that place must lie in the file:
  // writing where the old directory only claimed data would grow the file
  // by the gap.
  bool keepable(const DirectoryEntry &e, const OldEntry &o) const {
    const int64_t off = o.value, dir = static_cast<int64_t>(plan.dir);
    const bool outsideRoom =
        off == static_cast<int64_t>(plan.cursor) || off < dir || off > dir + static_cast<int64_t>(plan.room);
    const bool writable = !e.changed || uint64_t{o.value} + e.size <= fileEnd;
    return old_size(o) >= e.size && outsideRoom && writable && !clashes(o.value, kept_size(e.size, o.value));
  }
};

bool assign_offsets(Context &cx, Plan &plan, std::vector<DirectoryEntry> &entries) {
  std::vector<OldEntry> old;
  if (cx.readPage)
    for (int32_t k = 0; k < old_entry_count(cx.page); ++k) old.push_back(old_entry(cx.page, k));
  Assigner a{plan, cx.doc->fileEnd, {{plan.dir, cx.sizeDir}}};
  for (DirectoryEntry &e : entries) {
    if (!e.outOfLine()) continue;
    if (!a.assign(e, cx.readPage ? find_old(old, e.id) : nullptr)) return false;
  }
  return true;
}

// ---- encoding and writing -------------------------------------------------

// Values `first` to `first + count - 1` of an entry in the file's byte
// order; `bytes` holds at least their size. Values the engine cannot give
// are zero.
void fetch_values(const Context &cx, const DirectoryEntry &e, uint32_t first, uint32_t count, uint8_t *bytes) {
  if (count == 0) return;
  const uint64_t size = field_byte_size(e.fileType, count);
  std::memset(bytes, 0, static_cast<size_t>(size));
  ZemtTagGetValues(e.tag, first, e.fetchType, count, bytes);
  if (file_order_differs(cx.doc)) field_values_swap(bytes, e.fileType, size);
}

uint32_t next_directory(TiffPage *page) {
  const uint32_t mode = page->mode & 7u;
  const bool insert = mode != kPageModeRead && mode != kPageModeReplace;
  const int64_t k = insert ? page->pageNumber : int64_t{page->pageNumber} + 1;
  uint32_t next = 0;
  if (k < 1 || ZemtTagGetValues(page->doc->ifdOffsets, static_cast<uint32_t>(k), ZEMT_TYPE_LONG, 1, &next) != 0)
    return 0;
  return next;
}

int32_t build_block(Context &cx, const std::vector<DirectoryEntry> &entries) {
  TiffPage *page = cx.page;
  const bool big = cx.doc->bigEndian != 0;
  MemFree(page->writeBlock);
  page->writeBlock = static_cast<uint8_t *>(MemAlloc(cx.sizeDir, kMemZeroInit));
  if (page->writeBlock == nullptr) return kErrNoMemory;
  uint8_t *b = page->writeBlock;
  store16(b, static_cast<uint16_t>(entries.size()), big);
  uint8_t *p = b + 2;
  for (const DirectoryEntry &e : entries) {
    store16(p, e.id, big);
    store16(p + 2, e.fileType, big);
    store32(p + 4, e.count, big);
    if (e.outOfLine()) {
      store32(p + 8, e.offset, big);
    } else {
      uint8_t field[8] = {};
      fetch_values(cx, e, 0, e.count, field);
      std::memcpy(p + 8, field, 4);
    }
    p += 12;
  }
  store32(p, next_directory(page), big);
  return 0;
}

int32_t write_at(TiffDoc *doc, uint64_t offset, const void *bytes, uint32_t count) {
  if (doc_seek(doc, static_cast<uint32_t>(offset)) != 0) return kErrSeekFailed;
  const int32_t rc = WriteAll(doc, bytes, count);
  return rc < 0 ? rc : 0;
}

// Values go out in pieces through one bounded buffer: a value may claim
// hundreds of megabytes that the tag only counts.
int32_t write_values(Context &cx, const Plan &plan, const DirectoryEntry &e) {
  // The pad byte is ours only behind a new place; behind a kept value it
  // may already belong to whatever follows.
  const bool pad = e.newPlace && (e.size & 1u) != 0 && !plan.oddDirectory;
  // A value on the even offset after an odd end of the file: the pad byte in
  // front of it is written too, so no seek goes past the end of the file.
  if (e.offset == uint64_t{cx.doc->fileEnd} + 1) {
    static const uint8_t kZero = 0;
    if (int32_t rc = write_at(cx.doc, cx.doc->fileEnd, &kZero, 1); rc != 0) return rc;
  }
  const uint32_t perPiece = kValuePiece / field_type_size(e.fileType);
  const size_t capacity = static_cast<size_t>(std::min<uint64_t>(e.size, kValuePiece)) + 1;
  auto *bytes = static_cast<uint8_t *>(MemAlloc(capacity, kMemZeroInit));
  if (bytes == nullptr) return kErrNoMemory;
  int32_t rc = doc_seek(cx.doc, e.offset) == 0 ? 0 : kErrSeekFailed;
  for (uint32_t first = 0; rc == 0 && first < e.count;) {
    const uint32_t n = std::min(perPiece, e.count - first);
    auto size = static_cast<uint32_t>(field_byte_size(e.fileType, n));
    fetch_values(cx, e, first, n, bytes);
    first += n;
    if (first == e.count && pad) bytes[size++] = 0;
    if (int32_t written = WriteAll(cx.doc, bytes, size); written < 0) rc = written;
  }
  MemFree(bytes);
  return rc;
}

int32_t write_planned(Context &cx, const Plan &plan) {
  static const uint8_t kZero = 0;
  if (plan.padBeforeDirectory) {
    if (int32_t rc = write_at(cx.doc, cx.doc->fileEnd, &kZero, 1); rc != 0) return rc;
  }
  if (int32_t rc = write_at(cx.doc, plan.dir, cx.page->writeBlock, cx.sizeDir); rc != 0) return rc;
  for (const DirectoryEntry &e : cx.entries) {
    if (!e.outOfLine() || !e.writeValues) continue;
    if (int32_t rc = write_values(cx, plan, e); rc != 0) return rc;
  }
  return 0;
}

}  // namespace

std::vector<DirectoryEntry> directory_entries(const std::vector<ZemtTag *> &written) {
  std::vector<DirectoryEntry> entries;
  entries.reserve(written.size());
  for (ZemtTag *tag : written) entries.push_back(make_entry(tag));
  std::stable_sort(entries.begin(), entries.end(),
                   [](const DirectoryEntry &a, const DirectoryEntry &b) { return a.id < b.id; });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const DirectoryEntry &a, const DirectoryEntry &b) { return a.id == b.id; }),
                entries.end());
  return entries;
}

int32_t write_directory(TiffPage *page, const CloseState &st, WrittenDirectory *out) {
  Context cx{page, page->doc, !st.writing, 0, 0, directory_entries(st.written)};
  // Entry counts are read back as signed 16-bit numbers (the chain's link
  // arithmetic depends on it): a directory of more entries could not be read.
  if (cx.entries.size() > 0x7FFF) return kErrNoMemory;
  cx.sizeDir = 6 + 12 * static_cast<uint32_t>(cx.entries.size());
  cx.sizeTotal = total_size(cx);

  Plan plan = place(cx, st.compared);
  std::vector<DirectoryEntry> planned = cx.entries;
  if (!assign_offsets(cx, plan, planned)) {
    // The old place cannot take this directory after all: the end of the
    // file always can.
    plan = at_end_of_file(cx);
    planned = cx.entries;
    if (!assign_offsets(cx, plan, planned)) return kErr2GBLimit;
  }
  // Every value at a new place was checked against the limit; only the
  // directory remains. Nothing has been written yet.
  if (plan.dir + cx.sizeDir > kMaxOffset) return kErr2GBLimit;
  cx.entries = std::move(planned);
  if (int32_t rc = build_block(cx, cx.entries); rc != 0) return rc;
  if (int32_t rc = write_planned(cx, plan); rc != 0) return rc;
  out->offset = static_cast<uint32_t>(plan.dir);
  out->entries = static_cast<uint32_t>(cx.entries.size());
  out->valuesEnd = static_cast<uint32_t>(std::min<uint64_t>(plan.cursor, kMaxOffset));
  return 0;
}
