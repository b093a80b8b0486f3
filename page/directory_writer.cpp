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
constexpr uint64_t kMaxOffset = 0x7FFFFFFF;

uint64_t even(uint64_t v) { return v + (v & 1u); }

bool overlaps(uint64_t a, uint64_t aSize, uint64_t b, uint64_t bSize) { return a < b + bSize && b < a + aSize; }

struct Range {
  uint64_t start, size;
};

// Everything one directory write needs to know, settled before the first
// byte is written.
struct Plan {
  uint64_t dir = 0;        // D
  uint64_t cursor = 0;     // C
  uint64_t limit = kNoLimit;  // values must end here (the room in place)
  uint64_t room = 0;       // R
  bool padBeforeDirectory = false;  // D is the end of the file rounded up
  bool oddDirectory = false;
};

struct Context {
  TiffPage *page;
  TiffDoc *doc;
  bool readPage;
  uint32_t sizeDir;        // S_dir
  uint64_t sizeTotal;      // S_total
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

uint64_t smallest_data_offset(TiffPage *page, bool *found) {
  ZemtTag *offsets = page->stripOffsets != nullptr ? page->stripOffsets : page->tileOffsets;
  *found = false;
  uint64_t m = kMaxOffset;
  const uint32_t n = tag_count(offsets);
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t v = 0;
    if (ZemtTagGetValues(offsets, k, ZEMT_TYPE_LONG, 1, &v) != 0) break;
    m = std::min<uint64_t>(m, v);
    *found = true;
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
  std::vector<Range> taken;  // the directory block and every value kept in place

  // Of values left in the file only the bytes the file holds can be harmed.
  uint64_t kept_size(const DirectoryEntry &e, uint32_t offset) const {
    if (!e.inFile) return e.size;
    return offset >= fileEnd ? 0 : std::min<uint64_t>(e.size, fileEnd - offset);
  }

  bool clashes(uint64_t start, uint64_t size) const {
    for (const Range &r : taken)
      if (overlaps(start, size, r.start, r.size)) return true;
    return false;
  }

  void pad_cursor() {
    if ((plan.cursor & 1u) != 0 && !plan.oddDirectory) plan.cursor += 1;
  }

  // A value at the cursor must not land on a value kept in place.
  bool new_place(DirectoryEntry &e) {
    pad_cursor();  // TIFF wants values on word boundaries
    bool moved = true;
    while (moved) {
      moved = false;
      for (const Range &r : taken) {
        if (overlaps(plan.cursor, e.size, r.start, r.size)) {
          plan.cursor = r.start + r.size;
          pad_cursor();
          moved = true;
        }
      }
    }
    if (plan.cursor + e.size > plan.limit || plan.cursor + e.size > kMaxOffset + 1) return false;
    e.offset = static_cast<uint32_t>(plan.cursor);
    e.newPlace = true;
    e.writeValues = true;
    plan.cursor += e.size;
    return true;
  }

  void keep(DirectoryEntry &e, uint32_t offset, bool write) {
    e.offset = offset;
    e.writeValues = write;
    taken.push_back({offset, kept_size(e, offset)});
    if (offset == plan.cursor) plan.cursor += e.size;
  }

  // False when the plan cannot hold: a value left in the file lies under
  // the new directory, or the values outgrow the room.
  bool assign(DirectoryEntry &e, const OldEntry *o) {
    if (o != nullptr && e.inFile) {
      if (clashes(o->value, kept_size(e, o->value))) return false;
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
  // are unless they lie in the room that is being refilled.
  bool keepable(const DirectoryEntry &e, const OldEntry &o) const {
    const int64_t off = o.value, dir = static_cast<int64_t>(plan.dir);
    const bool outsideRoom = off == static_cast<int64_t>(plan.cursor) || off < dir ||
                             off > dir + static_cast<int64_t>(plan.room);
    return old_size(o) >= e.size && outsideRoom && !clashes(o.value, e.size);
  }
};

bool assign_offsets(Context &cx, Plan &plan, std::vector<DirectoryEntry> &entries) {
  std::vector<OldEntry> old;
  if (cx.readPage)
    for (int32_t k = 0; k < old_entry_count(cx.page); ++k) old.push_back(old_entry(cx.page, k));
  Assigner a{plan, cx.doc->fileEnd, {{plan.dir, cx.sizeDir}}};
  for (DirectoryEntry &e : entries) {
    if (!e.outOfLine()) continue;
    if (e.size > kMaxOffset) return false;
    if (!a.assign(e, cx.readPage ? find_old(old, e.id) : nullptr)) return false;
  }
  return true;
}

// ---- encoding and writing -------------------------------------------------

// The values of an entry in the file's byte order; `bytes` holds at least
// e.size bytes, zero-filled. Values the engine cannot give stay zero.
void fetch_values(const Context &cx, const DirectoryEntry &e, uint8_t *bytes) {
  if (e.count == 0) return;
  ZemtTagGetValues(e.tag, 0, e.fetchType, e.count, bytes);
  if (file_order_differs(cx.doc)) field_values_swap(bytes, e.fileType, e.size);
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
      fetch_values(cx, e, field);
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

int32_t write_values(Context &cx, const Plan &plan, const DirectoryEntry &e) {
  // The pad byte is ours only behind a new place; behind a kept value it
  // may already belong to whatever follows.
  const bool pad = e.newPlace && (e.size & 1u) != 0 && !plan.oddDirectory;
  const uint32_t size = static_cast<uint32_t>(e.size);
  uint8_t *bytes = static_cast<uint8_t *>(MemAlloc(size_t{size} + 1, kMemZeroInit));
  if (bytes == nullptr) return kErrNoMemory;
  fetch_values(cx, e, bytes);
  const int32_t rc = write_at(cx.doc, e.offset, bytes, size + (pad ? 1 : 0));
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
  if (cx.entries.size() > 0xFFFF) return kErrNoMemory;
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
  if (plan.dir + cx.sizeDir > kMaxOffset + 1) return kErr2GBLimit;
  cx.entries = std::move(planned);
  if (int32_t rc = build_block(cx, cx.entries); rc != 0) return rc;
  if (int32_t rc = write_planned(cx, plan); rc != 0) return rc;
  out->offset = static_cast<uint32_t>(plan.dir);
  out->entries = static_cast<uint32_t>(cx.entries.size());
  out->valuesEnd = static_cast<uint32_t>(std::min<uint64_t>(plan.cursor, kMaxOffset));
  return 0;
}
