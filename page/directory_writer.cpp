#include "page/directory_writer.h"

#include <algorithm>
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
#include "support/tiff_vocabulary.h"

namespace {

constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();
constexpr uint32_t kOffsetChunk = 4096;  // strip offsets asked of the engine at a time
constexpr uint32_t kValuePiece = 65536;  // bytes of one value written at a time
// Entry counts are read back as signed 16-bit numbers (the chain's link
// arithmetic depends on it): a directory of more entries could not be read.
constexpr size_t kMaxEntries = std::numeric_limits<int16_t>::max();
const uint8_t kZero = 0;

uint64_t even(uint64_t value) { return value + (value & 1u); }

bool overlaps(uint64_t start, uint64_t size, uint64_t otherStart, uint64_t otherSize) {
  return start < otherStart + otherSize && otherStart < start + size;
}

struct Range {
  uint64_t start, size;
};

// Everything one directory write needs to know, settled before the first
// byte is written.
struct Plan {
  uint64_t directory = 0;           // where the directory goes
  uint64_t cursor = 0;              // where the next value at a new place goes
  uint64_t limit = kNoLimit;        // values must end here (the room in place)
  uint64_t room = 0;                // bytes of the old directory's room being refilled
  bool padBeforeDirectory = false;  // the directory goes to the end of the file rounded up
  bool oddDirectory = false;
};

struct Context {
  TiffPage *page;
  TiffDoc *doc;
  bool readPage;
  uint32_t directorySize;  // the count, the entries and the link
  uint64_t totalSize;      // the directory and its out-of-line values, each padded to even
  std::vector<DirectoryEntry> entries;
};

DirectoryEntry make_entry(ZemtTag *tag) {
  DirectoryEntry entry;
  entry.tag = tag;
  entry.id = static_cast<uint16_t>(tag_id(tag));
  const uint32_t type = tag_type(tag);
  const uint32_t flags = tag_flags(tag);
  entry.count = tag_count(tag);
  entry.inFile = (flags & ZEMT_FLAG_IN_FILE) != 0;
  entry.changed = (flags & ZEMT_FLAG_CHANGED) != 0;
  if (entry.id == tiff::kTagJpegTables || type == ZEMT_TYPE_UTF16) {
    // JPEGTables is held as BYTE; the engine's type 7 is a text of 16-bit
    // units. Both go to the file as UNDEFINED, one byte per value.
    entry.fileType = tiff::kTypeUndefined;
    entry.fetchType = ZEMT_TYPE_BYTE;
  } else {
    entry.fileType = static_cast<uint16_t>(type);
    entry.fetchType = field_type_known(type) ? type : 0;
  }
  entry.size = field_byte_size(entry.fileType, entry.count);
  return entry;
}

// ---- sizes and the old directory's room ---------------------------------

uint64_t total_size(const Context &context) {
  uint64_t total = context.directorySize;
  for (const DirectoryEntry &entry : context.entries)
    if (entry.outOfLine()) total += even(entry.size);
  return total;
}

uint64_t old_size(const OldEntry &old) { return field_byte_size(old.type, old.count); }

// The old directory with the values that follow it without a gap; sets
// *adjacent when something starts right behind an odd-sized value, where
// the pad byte would be.
uint64_t old_room(const Context &context, uint32_t oldDirectory, bool *adjacent) {
  const int32_t n = old_entry_count(context.page);
  uint64_t room = tiff::directory_size(static_cast<uint64_t>(n));
  uint64_t position = oldDirectory + room;
  uint64_t lastOdd = 0;
  for (int32_t k = 0; k < n; ++k) {
    const OldEntry old = old_entry(context.page, k);
    const uint64_t size = old_size(old);
    if (size <= tiff::kInlineValueSize || old.value != position) continue;
    room += size;
    position += size;
    if ((size & 1u) != 0 && old.value >= lastOdd) lastOdd = old.value + size;
    room = even(room);
  }
  *adjacent = false;
  if (lastOdd == 0) return room;
  for (int32_t k = 0; k < n; ++k) {
    const OldEntry old = old_entry(context.page, k);
    const bool candidate = old_size(old) > tiff::kInlineValueSize || old.tag == tiff::kTagStripOffsets;
    if (candidate && old.value == lastOdd) {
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
  uint64_t smallest = tiff::kMaxFileOffset;
  const uint32_t n = tag_count(offsets);
  uint32_t chunk[kOffsetChunk];
  for (uint32_t k = 0; k < n && smallest != 0;) {
    const uint32_t take = std::min<uint32_t>(kOffsetChunk, n - k);
    if (ZemtTagGetValues(offsets, k, ZEMT_TYPE_LONG, take, chunk) != 0) break;
    smallest = std::min<uint64_t>(smallest, *std::min_element(chunk, chunk + take));
    *found = true;
    k += take;
  }
  return smallest;
}

// The walk's end-of-chain code is an answer here, not a failure of the close.
bool single_page(TiffDoc *doc) {
  const int32_t saved = doc->lastError;
  const bool single = WalkIfdChain(doc, 2) == kErrNoSuchPage;
  doc->lastError = saved;
  return single;
}

// ---- placement ----------------------------------------------------------

Plan at_end_of_file(const Context &context) {
  Plan plan;
  plan.directory = even(context.doc->fileEnd);
  plan.padBeforeDirectory = plan.directory != context.doc->fileEnd;
  plan.cursor = plan.directory + context.directorySize;
  return plan;
}

Plan in_place(const Context &context, uint32_t oldDirectory, uint64_t room, bool valuesAtEnd, uint64_t limit) {
  Plan plan;
  plan.directory = oldDirectory;
  plan.room = room;
  plan.cursor = valuesAtEnd ? context.doc->fileEnd : oldDirectory + uint64_t{context.directorySize};
  plan.limit = valuesAtEnd ? kNoLimit : limit;
  return plan;
}

Plan in_reserve(const Context &context) {
  Plan plan;
  plan.directory = context.page->reserveEnd - kDirectoryReserve;
  plan.cursor = plan.directory + context.directorySize;
  plan.limit = context.page->reserveEnd;
  return plan;
}

// Where the read page's directory was; the index may have moved it since open.
uint32_t old_directory(const Context &context) {
  return tag_value(context.doc->ifdOffsets, static_cast<uint32_t>(context.page->pageNumber));
}

Plan place_with_reserve(Context &context, uint32_t compared) {
  TiffPage *page = context.page;
  if (!context.readPage) {
    if (page->reserveEnd >= kDirectoryReserve && context.totalSize <= kDirectoryReserve) return in_reserve(context);
    return at_end_of_file(context);
  }
  const uint32_t oldDirectory = old_directory(context);
  bool adjacent = false;
  const uint64_t room = old_room(context, oldDirectory, &adjacent);
  if (adjacent) return at_end_of_file(context);
  bool hasData = false;
  const uint64_t firstData = smallest_data_offset(page, &hasData);
  const bool gap = hasData && firstData == uint64_t{oldDirectory} + kDirectoryReserve;
  // The room never reaches into the page's data.
  const uint64_t dataStart = hasData && firstData > oldDirectory ? firstData : kNoLimit;
  Plan plan;
  if (room >= context.totalSize) {
    plan = in_place(context, oldDirectory, room, false, std::min(uint64_t{oldDirectory} + room, dataStart));
  } else if (gap) {
    if (context.totalSize > kDirectoryReserve) return at_end_of_file(context);
    plan = in_place(context, oldDirectory, room, false, firstData);
  } else if (single_page(context.doc) && compared <= static_cast<uint32_t>(old_entry_count(page))) {
    plan = in_place(context, oldDirectory, room, true, kNoLimit);
  } else {
    return at_end_of_file(context);
  }
  plan.oddDirectory = (oldDirectory & 1u) != 0;
  return plan;
}

Plan place(Context &context, uint32_t compared) {
  if (context.doc->ifdBeforeData != 0) return place_with_reserve(context, compared);
  if (context.readPage && compared <= static_cast<uint32_t>(old_entry_count(context.page)))
    return in_place(context, old_directory(context), 0, true, kNoLimit);
  return at_end_of_file(context);
}

// ---- offsets of out-of-line values --------------------------------------

const OldEntry *find_old(const std::vector<OldEntry> &oldEntries, uint16_t id) {
  for (const OldEntry &old : oldEntries)
    if (old.tag == id) return &old;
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
    for (const Range &range : taken)
      if (overlaps(start, size, range.start, range.size)) return true;
    return false;
  }

  void pad_cursor() {
    if ((plan.cursor & 1u) != 0 && !plan.oddDirectory) plan.cursor += 1;
  }

  // The bytes a value at a new place takes, its pad byte included.
  uint64_t span(const DirectoryEntry &entry) const {
    return entry.size + ((entry.size & 1u) != 0 && !plan.oddDirectory ? 1 : 0);
  }

  // A value at the cursor must not land on a value placed or kept before.
  // Those ranges ascend, so one pass leaves the cursor at the first gap
  // that holds the value.
  bool new_place(DirectoryEntry &entry) {
    pad_cursor();  // TIFF wants values on word boundaries
    for (const Range &range : taken) {
      if (overlaps(plan.cursor, span(entry), range.start, range.size)) {
        plan.cursor = range.start + range.size;
        pad_cursor();
      }
    }
    const uint64_t end = plan.cursor + span(entry);
    if (end > plan.limit || end > tiff::kMaxFileOffset) return false;
    entry.offset = static_cast<uint32_t>(plan.cursor);
    entry.newPlace = true;
    entry.writeValues = true;
    take(plan.cursor, span(entry));
    plan.cursor += entry.size;
    return true;
  }

  void take(uint64_t start, uint64_t size) {
    if (size == 0) return;
    auto at = std::upper_bound(taken.begin(), taken.end(), start,
                               [](uint64_t value, const Range &range) { return value < range.start; });
    taken.insert(at, Range{start, size});
  }

  void keep(DirectoryEntry &entry, uint32_t offset, bool write) {
    entry.offset = offset;
    entry.writeValues = write;
    const uint64_t size = kept_size(entry.size, offset);
    take(offset, size);
    if (offset == plan.cursor) plan.cursor += size;
  }

  // Values the driver never read stay where the old directory said they
  // are, and are not written: those left in the file, and those whose
  // place lay outside it (they read as zeros). Writing the zeros anew
  // could cost up to 2 GB for a count that no file holds.
  bool stays_unread(const DirectoryEntry &entry, const OldEntry &old) const {
    // A host that set new values for data left in the file wants them written.
    if (entry.inFile) return !entry.changed;
    return !entry.changed && uint64_t{old.value} + old_size(old) > fileEnd;
  }

  // False when the plan cannot hold: a value that stays lies under the new
  // directory or a value placed before it, or the values outgrow the room.
  bool assign(DirectoryEntry &entry, const OldEntry *old) {
    if (old != nullptr && stays_unread(entry, *old)) {
      if (clashes(old->value, kept_size(entry.size, old->value))) return false;
      keep(entry, old->value, false);
    } else if (old != nullptr && keepable(entry, *old)) {
      keep(entry, old->value, entry.changed);
    } else if (!new_place(entry)) {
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
  bool keepable(const DirectoryEntry &entry, const OldEntry &old) const {
    const int64_t offset = old.value, directory = static_cast<int64_t>(plan.directory);
    const bool outsideRoom = offset == static_cast<int64_t>(plan.cursor) || offset < directory ||
                             offset > directory + static_cast<int64_t>(plan.room);
    const bool writable = !entry.changed || uint64_t{old.value} + entry.size <= fileEnd;
    return old_size(old) >= entry.size && outsideRoom && writable &&
           !clashes(old.value, kept_size(entry.size, old.value));
  }
};

bool assign_offsets(Context &context, Plan &plan, std::vector<DirectoryEntry> &entries) {
  std::vector<OldEntry> oldEntries;
  if (context.readPage)
    for (int32_t k = 0; k < old_entry_count(context.page); ++k) oldEntries.push_back(old_entry(context.page, k));
  Assigner assigner{plan, context.doc->fileEnd, {{plan.directory, context.directorySize}}};
  for (DirectoryEntry &entry : entries) {
    if (!entry.outOfLine()) continue;
    if (!assigner.assign(entry, context.readPage ? find_old(oldEntries, entry.id) : nullptr)) return false;
  }
  return true;
}

// ---- encoding and writing -------------------------------------------------

// Values `first` to `first + count - 1` of an entry in the file's byte
// order; `bytes` holds at least their size. Values the engine cannot give
// are zero.
void fetch_values(const Context &context, const DirectoryEntry &entry, uint32_t first, uint32_t count, uint8_t *bytes) {
  if (count == 0) return;
  const uint64_t size = field_byte_size(entry.fileType, count);
  std::memset(bytes, 0, static_cast<size_t>(size));
  ZemtTagGetValues(entry.tag, first, entry.fetchType, count, bytes);
  if (file_order_differs(context.doc)) field_values_swap(bytes, entry.fileType, size);
}

uint32_t next_directory(TiffPage *page) {
  const int64_t following = page_inserts(page) ? page->pageNumber : int64_t{page->pageNumber} + 1;
  uint32_t next = 0;
  if (following < 1 ||
      ZemtTagGetValues(page->doc->ifdOffsets, static_cast<uint32_t>(following), ZEMT_TYPE_LONG, 1, &next) != 0)
    return 0;
  return next;
}

int32_t build_block(Context &context, const std::vector<DirectoryEntry> &entries) {
  TiffPage *page = context.page;
  const bool big = context.doc->bigEndian != 0;
  MemFree(page->writeBlock);
  page->writeBlock = static_cast<uint8_t *>(MemAlloc(context.directorySize, kMemZeroInit));
  if (page->writeBlock == nullptr) return kErrNoMemory;
  uint8_t *block = page->writeBlock;
  store16(block, static_cast<uint16_t>(entries.size()), big);
  uint8_t *at = block + tiff::kEntryCountSize;
  for (const DirectoryEntry &entry : entries) {
    store16(at, entry.id, big);
    store16(at + 2, entry.fileType, big);
    store32(at + 4, entry.count, big);
    if (entry.outOfLine()) {
      store32(at + tiff::kEntryValueField, entry.offset, big);
    } else {
      uint8_t field[8] = {};
      fetch_values(context, entry, 0, entry.count, field);
      std::memcpy(at + tiff::kEntryValueField, field, tiff::kInlineValueSize);
    }
    at += tiff::kEntrySize;
  }
  store32(at, next_directory(page), big);
  return 0;
}

int32_t write_at(TiffDoc *doc, uint64_t offset, const void *bytes, uint32_t count) {
  if (doc_seek(doc, static_cast<uint32_t>(offset)) != 0) return kErrSeekFailed;
  const int32_t rc = WriteAll(doc, bytes, count);
  return rc < 0 ? rc : 0;
}

// The pad byte that brings an odd end of the file to the even offset where
// the next write begins.
int32_t pad_file_end(TiffDoc *doc) { return write_at(doc, doc->fileEnd, &kZero, 1); }

// Values go out in pieces through one bounded buffer: a value may claim
// hundreds of megabytes that the tag only counts.
int32_t write_values(Context &context, const Plan &plan, const DirectoryEntry &entry) {
  // The pad byte is ours only behind a new place; behind a kept value it
  // may already belong to whatever follows.
  const bool pad = entry.newPlace && (entry.size & 1u) != 0 && !plan.oddDirectory;
  // A value on the even offset after an odd end of the file: the pad byte in
  // front of it is written too, so no seek goes past the end of the file.
  if (entry.offset == uint64_t{context.doc->fileEnd} + 1) {
    if (int32_t rc = pad_file_end(context.doc); rc != 0) return rc;
  }
  const uint32_t perPiece = kValuePiece / field_type_size(entry.fileType);
  const size_t capacity = static_cast<size_t>(std::min<uint64_t>(entry.size, kValuePiece)) + 1;
  auto *bytes = static_cast<uint8_t *>(MemAlloc(capacity, kMemZeroInit));
  if (bytes == nullptr) return kErrNoMemory;
  int32_t rc = doc_seek(context.doc, entry.offset) == 0 ? 0 : kErrSeekFailed;
  for (uint32_t first = 0; rc == 0 && first < entry.count;) {
    const uint32_t piece = std::min(perPiece, entry.count - first);
    auto size = static_cast<uint32_t>(field_byte_size(entry.fileType, piece));
    fetch_values(context, entry, first, piece, bytes);
    first += piece;
    if (first == entry.count && pad) bytes[size++] = 0;
    if (int32_t written = WriteAll(context.doc, bytes, size); written < 0) rc = written;
  }
  MemFree(bytes);
  return rc;
}

int32_t write_planned(Context &context, const Plan &plan) {
  if (plan.padBeforeDirectory) {
    if (int32_t rc = pad_file_end(context.doc); rc != 0) return rc;
  }
  if (int32_t rc = write_at(context.doc, plan.directory, context.page->writeBlock, context.directorySize); rc != 0)
    return rc;
  for (const DirectoryEntry &entry : context.entries) {
    if (!entry.outOfLine() || !entry.writeValues) continue;
    if (int32_t rc = write_values(context, plan, entry); rc != 0) return rc;
  }
  return 0;
}

}  // namespace

std::vector<DirectoryEntry> directory_entries(const std::vector<ZemtTag *> &written) {
  std::vector<DirectoryEntry> entries;
  entries.reserve(written.size());
  for (ZemtTag *tag : written) entries.push_back(make_entry(tag));
  std::stable_sort(entries.begin(), entries.end(),
                   [](const DirectoryEntry &left, const DirectoryEntry &right) { return left.id < right.id; });
  entries.erase(
      std::unique(entries.begin(), entries.end(),
                  [](const DirectoryEntry &left, const DirectoryEntry &right) { return left.id == right.id; }),
      entries.end());
  return entries;
}

int32_t write_directory(TiffPage *page, const CloseState &state, WrittenDirectory *out) {
  Context context{page, page->doc, !state.writing, 0, 0, directory_entries(state.written)};
  if (context.entries.size() > kMaxEntries) return kErrNoMemory;
  context.directorySize = static_cast<uint32_t>(tiff::directory_size(context.entries.size()));
  context.totalSize = total_size(context);

  Plan plan = place(context, state.compared);
  std::vector<DirectoryEntry> planned = context.entries;
  if (!assign_offsets(context, plan, planned)) {
    // The old place cannot take this directory after all: the end of the
    // file always can.
    plan = at_end_of_file(context);
    planned = context.entries;
    if (!assign_offsets(context, plan, planned)) return kErr2GBLimit;
  }
  // Every value at a new place was checked against the limit; only the
  // directory remains. Nothing has been written yet.
  if (plan.directory + context.directorySize > tiff::kMaxFileOffset) return kErr2GBLimit;
  context.entries = std::move(planned);
  if (int32_t rc = build_block(context, context.entries); rc != 0) return rc;
  if (int32_t rc = write_planned(context, plan); rc != 0) return rc;
  out->offset = static_cast<uint32_t>(plan.directory);
  out->entries = static_cast<uint32_t>(context.entries.size());
  out->valuesEnd = static_cast<uint32_t>(std::min<uint64_t>(plan.cursor, tiff::kMaxFileOffset));
  return 0;
}
