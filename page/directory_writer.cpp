#include "page/directory_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "document/commit.h"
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

constexpr uint32_t kOffsetChunk = 4096;  // strip offsets asked of the engine at a time
constexpr uint32_t kValuePiece = 65536;  // bytes of one value written at a time
// Entry counts are read back as signed 16-bit numbers (the chain's link
// arithmetic depends on it): a directory of more entries could not be read.
constexpr size_t kMaxEntries = std::numeric_limits<int16_t>::max();
const uint8_t kZero = 0;

uint64_t even(uint64_t value) { return value + (value & 1u); }

// Bytes from `start` up to `end`.
struct Range {
  uint64_t start = 0, end = 0;
};

bool overlaps(const Range &a, const Range &b) { return a.start < b.end && b.start < a.end; }

// Room that nothing the chain reaches uses. Values that need writing are
// placed there one after another from the cursor, each on an even offset.
struct Room {
  uint64_t cursor = 0, end = 0;
};

// Everything one directory write needs to know, settled before the first
// byte is written.
struct Plan {
  uint64_t directory = 0;  // where the directory goes
  // Over the old directory, which the chain already reaches: the block is
  // then the last write, so that it shows the change whole or not at all.
  bool inPlace = false;
  bool padBeforeDirectory = false;  // the directory goes to the end of the file rounded up
  std::vector<Room> rooms;          // where values at new places go, the first that holds one
};

struct Context {
  TiffPage *page;
  TiffDoc *doc;
  bool readPage;
  uint32_t directorySize;  // the count, the entries and the link
  std::vector<DirectoryEntry> entries;
  std::vector<OldEntry> oldEntries;  // the read page's directory as open read it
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

std::vector<OldEntry> old_entries(const TiffPage *page) {
  std::vector<OldEntry> entries;
  for (int32_t k = 0; k < old_entry_count(page); ++k) entries.push_back(old_entry(page, k));
  return entries;
}

// ---- sizes ----------------------------------------------------------------

uint64_t old_size(const OldEntry &old) { return field_byte_size(old.type, old.count); }

uint64_t old_directory_size(const Context &context) { return tiff::directory_size(context.oldEntries.size()); }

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

// ---- the reserve in front of a read page's data ---------------------------

// A page this driver wrote with its directory in front of its data owns the
// kDirectoryReserve bytes from its directory to its data: the directory,
// its values, and zeros it never used. A zero byte there that no value of
// the page claims is fresh room; a byte that is neither may belong to
// anything, and the rewrite stays clear of it.
struct Reserve {
  uint64_t growEnd = 0;      // the directory may grow in place up to here
  std::vector<Range> fresh;  // ascending
};

enum ByteUse : uint8_t { kUnused, kPageValue, kUnknown };

std::vector<uint8_t> byte_uses(const Context &context, const Range &span, const std::vector<uint8_t> &bytes) {
  std::vector<uint8_t> uses(bytes.size());
  for (size_t k = 0; k < bytes.size(); ++k) uses[k] = bytes[k] == 0 ? kUnused : kUnknown;
  for (const OldEntry &old : context.oldEntries) {
    const uint64_t size = old_size(old);
    if (size <= tiff::kInlineValueSize) continue;
    const uint64_t from = std::max<uint64_t>(old.value, span.start);
    const uint64_t to = std::min<uint64_t>(uint64_t{old.value} + size, span.end);
    for (uint64_t at = from; at < to; ++at) uses[at - span.start] = kPageValue;
  }
  return uses;
}

Reserve reserve_from_uses(const Range &span, const std::vector<uint8_t> &uses) {
  Reserve reserve;
  const auto unknown = std::find(uses.begin(), uses.end(), kUnknown);
  reserve.growEnd = span.start + static_cast<uint64_t>(unknown - uses.begin());
  for (size_t k = 0; k < uses.size();) {
    size_t end = k;
    while (end < uses.size() && uses[end] == kUnused) ++end;
    if (end > k) reserve.fresh.push_back({span.start + k, span.start + end});
    k = end + 1;
  }
  return reserve;
}

// False when the page has no such reserve, or its bytes cannot be read: a
// room not known to be unused is not used.
bool find_reserve(const Context &context, uint32_t oldDirectory, Reserve *reserve) {
  bool hasData = false;
  const uint64_t dataStart = smallest_data_offset(context.page, &hasData);
  if (!hasData || dataStart != uint64_t{oldDirectory} + kDirectoryReserve) return false;
  const Range span{oldDirectory + old_directory_size(context), dataStart};
  if (span.start >= span.end) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(span.end - span.start));
  if (doc_seek(context.doc, static_cast<uint32_t>(span.start)) != 0 ||
      ReadExact(context.doc, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0)
    return false;
  *reserve = reserve_from_uses(span, byte_uses(context, span, bytes));
  return true;
}

// ---- placement ----------------------------------------------------------

Room end_of_file_room(uint64_t from) { return Room{from, tiff::kMaxFileOffset}; }

uint32_t entry_count(const Context &context) { return static_cast<uint32_t>(context.entries.size()); }

Plan at_end_of_file(const Context &context) {
  Plan plan;
  plan.directory = link_safe_place(static_cast<uint32_t>(even(context.doc->fileEnd)), entry_count(context));
  plan.padBeforeDirectory = plan.directory != context.doc->fileEnd;
  plan.rooms = {end_of_file_room(plan.directory + context.directorySize)};
  return plan;
}

uint32_t reserve_directory(const Context &context) {
  return link_safe_place(context.page->reserveEnd - kDirectoryReserve, entry_count(context));
}

Plan in_reserve(const Context &context) {
  Plan plan;
  plan.directory = reserve_directory(context);
  plan.rooms = {Room{plan.directory + context.directorySize, context.page->reserveEnd}};
  return plan;
}

// Bytes another directory of the document lies on are nobody's room, even
// when they look unused.
bool meets_other_directory(const Context &context, uint32_t ownDirectory, const Range &range) {
  return index_block_meets_directory(context.doc, range.start, range.end, ownDirectory);
}

// The fresh room of the reserve that the new block leaves free, then the
// end of the file.
Plan in_place(const Context &context, uint32_t oldDirectory, const std::vector<Range> &fresh) {
  Plan plan;
  plan.directory = oldDirectory;
  plan.inPlace = true;
  const uint64_t blockEnd = plan.directory + context.directorySize;
  for (const Range &range : fresh) {
    const Range room{std::max(range.start, blockEnd), range.end};
    if (room.start < room.end && !meets_other_directory(context, oldDirectory, room))
      plan.rooms.push_back(Room{room.start, room.end});
  }
  plan.rooms.push_back(end_of_file_room(context.doc->fileEnd));
  return plan;
}

// A read page's directory goes over its old self when it fits there: in
// the old block, or in the page's own reserve up to the first byte that is
// neither zero nor the page's. With directories after the data, one whose
// comparison with the old entries ran past their end has grown and goes to
// the end of the file, where new directories go too.
Plan place_read_page(const Context &context, uint32_t compared) {
  // Close found the directory in the index again before this.
  const uint32_t oldDirectory = context.page->ifdOffset;
  uint64_t growEnd = oldDirectory + old_directory_size(context);
  Reserve reserve;
  if (context.doc->ifdBeforeData != 0) {
    if (find_reserve(context, oldDirectory, &reserve)) growEnd = reserve.growEnd;
  } else if (compared > context.oldEntries.size()) {
    return at_end_of_file(context);
  }
  const uint64_t blockEnd = uint64_t{oldDirectory} + context.directorySize;
  if (blockEnd > growEnd || blockEnd > context.doc->fileEnd) return at_end_of_file(context);
  if (meets_other_directory(context, oldDirectory, Range{oldDirectory, blockEnd})) return at_end_of_file(context);
  if (!edit_may_write_in_place(context.doc, oldDirectory, context.directorySize)) return at_end_of_file(context);
  return in_place(context, oldDirectory, reserve.fresh);
}

Plan place(const Context &context, uint32_t compared) {
  if (context.readPage) return place_read_page(context, compared);
  const bool reserved = context.doc->ifdBeforeData != 0 && context.page->reserveEnd >= kDirectoryReserve;
  // Values that outgrow the reserve fail to get offsets there, and the
  // directory goes to the end of the file after all.
  if (reserved && reserve_directory(context) + uint64_t{context.directorySize} <= context.page->reserveEnd)
    return in_reserve(context);
  return at_end_of_file(context);
}

// ---- offsets of out-of-line values --------------------------------------

const OldEntry *find_old(const std::vector<OldEntry> &oldEntries, uint16_t id) {
  for (const OldEntry &old : oldEntries)
    if (old.tag == id) return &old;
  return nullptr;
}

// Values the directory keeps stay where they are and are not written; every
// other value gets a new place in fresh room. A changed value never goes
// over its old place: the old directory points at it until the change is
// visible.
struct Assigner {
  Plan &plan;
  uint64_t fileEnd;
  Range block;  // the bytes the new directory block covers

  // Only the bytes the file holds of a value that stays where it is can be
  // harmed by the block: past the end there is nothing.
  Range kept_range(uint64_t size, uint32_t offset) const {
    const uint64_t held = offset >= fileEnd ? 0 : std::min<uint64_t>(size, fileEnd - offset);
    return Range{offset, offset + held};
  }

  bool under_block(const DirectoryEntry &entry, const OldEntry &old) const {
    return overlaps(kept_range(entry.size, old.value), block);
  }

  bool new_place(DirectoryEntry &entry) {
    const uint64_t span = even(entry.size);  // TIFF wants values on word boundaries
    for (Room &room : plan.rooms) {
      const uint64_t start = even(room.cursor);
      if (start + span > room.end) continue;
      entry.offset = static_cast<uint32_t>(start);
      entry.writeValues = true;
      room.cursor = start + span;
      return true;
    }
    return false;
  }

  // Values the driver never read stay where the old directory said they
  // are: those left in the file, and those whose place lay outside it
  // (they read as zeros). Writing the zeros anew could cost up to 2 GB for
  // a count that no file holds.
  bool stays_unread(const DirectoryEntry &entry, const OldEntry &old) const {
    // A host that set new values for data left in the file wants them written.
    if (entry.inFile) return !entry.changed;
    return !entry.changed && uint64_t{old.value} + old_size(old) > fileEnd;
  }

  // Loaded values the host left alone stay, unless the block goes over them.
  bool keepable(const DirectoryEntry &entry, const OldEntry &old) const {
    return !entry.changed && old_size(old) >= entry.size && !under_block(entry, old);
  }

  // False when the plan cannot hold: a value that cannot move lies under
  // the block, or the values outgrow the room.
  bool assign(DirectoryEntry &entry, const OldEntry *old) {
    if (old != nullptr && stays_unread(entry, *old)) {
      entry.offset = old->value;
      return !under_block(entry, *old);
    }
    if (old != nullptr && keepable(entry, *old)) {
      entry.offset = old->value;
      return true;
    }
    return new_place(entry);
  }
};

bool assign_offsets(const Context &context, Plan &plan, std::vector<DirectoryEntry> &entries) {
  Assigner assigner{plan, context.doc->fileEnd, Range{plan.directory, plan.directory + context.directorySize}};
  for (DirectoryEntry &entry : entries) {
    if (!entry.outOfLine()) continue;
    if (!assigner.assign(entry, find_old(context.oldEntries, entry.id))) return false;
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

// The zeros from the end of the file up to the directory placed after it.
int32_t pad_to(TiffDoc *doc, uint64_t directory) {
  const uint8_t zeros[4] = {};
  return write_at(doc, doc->fileEnd, zeros, static_cast<uint32_t>(directory - doc->fileEnd));
}

// Values go out in pieces through one bounded buffer: a value may claim
// hundreds of megabytes that the tag only counts.
int32_t write_values(Context &context, const DirectoryEntry &entry) {
  // Only values at new places are written, and their room holds the pad
  // byte of an odd size.
  const bool pad = (entry.size & 1u) != 0;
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

int32_t write_block(Context &context, const Plan &plan) {
  if (plan.padBeforeDirectory) {
    if (int32_t rc = pad_to(context.doc, plan.directory); rc != 0) return rc;
  }
  return write_at(context.doc, plan.directory, context.page->writeBlock, context.directorySize);
}

// The old block is named by its entry count and its link as the index
// knows them (a move may have copied the directory since page open read
// it), which the commit finds still there before writing over it.
int32_t name_block_in_place(Context &context, const Plan &plan) {
  TiffPage *page = context.page;
  TiffDoc *doc = context.doc;
  const auto number = static_cast<uint32_t>(page->pageNumber);
  uint16_t oldEntries = 0;
  ZemtTagGetValues(doc->ifdEntryCounts, number, ZEMT_TYPE_SHORT, 1, &oldEntries);
  const uint32_t oldLink = tag_value(doc->ifdOffsets, number + 1, 0);
  return edit_block_in_place(doc, static_cast<uint32_t>(plan.directory), page->writeBlock, context.directorySize,
                             oldEntries, oldLink);
}

// A directory in a place of its own is seen only once the link points at
// it, so it goes first and its values follow it without a seek. A directory
// over its old self is seen the moment it is written, so everything it
// points at is written before it.
int32_t write_planned(Context &context, const Plan &plan) {
  if (!plan.inPlace) {
    if (int32_t rc = write_block(context, plan); rc != 0) return rc;
    edit_wrote_directory(context.doc, static_cast<uint32_t>(plan.directory));
  }
  for (const DirectoryEntry &entry : context.entries) {
    if (!entry.outOfLine() || !entry.writeValues) continue;
    if (int32_t rc = write_values(context, entry); rc != 0) return rc;
  }
  return plan.inPlace ? name_block_in_place(context, plan) : 0;
}

// A directory and its values lie next to each other, mostly: written as one
// batch, they reach the file in as few system calls as their places allow.
int32_t write_planned_together(Context &context, const Plan &plan) {
  doc_begin_write_batch(context.doc);
  const int32_t rc = write_planned(context, plan);
  const int32_t sent = doc_end_write_batch(context.doc);
  return rc != 0 ? rc : sent;
}

// The end of everything the plan writes.
uint64_t written_end(const Context &context, const Plan &plan) {
  uint64_t end = plan.directory + context.directorySize;
  for (const Room &room : plan.rooms) end = std::max(end, room.cursor);
  return std::min<uint64_t>(end, tiff::kMaxFileOffset);
}

// Where the directory and its values go: over the old directory when it
// fits there and `atEnd` is false, else at the end of the file. False when
// not even the end of the file can take them.
bool plan_directory(const Context &context, uint32_t compared, bool atEnd, Plan *plan,
                    std::vector<DirectoryEntry> *planned) {
  *plan = atEnd ? at_end_of_file(context) : place(context, compared);
  *planned = context.entries;
  if (assign_offsets(context, *plan, *planned)) return true;
  if (atEnd) return false;
  // The old place cannot take this directory after all (a value that
  // cannot move lies under it): the end of the file always can.
  return plan_directory(context, compared, true, plan, planned);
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
  const bool readPage = !state.writing;
  Context context{page,
                  page->doc,
                  readPage,
                  0,
                  directory_entries(state.written),
                  readPage ? old_entries(page) : std::vector<OldEntry>{}};
  if (context.entries.size() > kMaxEntries) return kErrNoMemory;
  if (int32_t rc = index_seal_cut_link(context.doc); rc != 0) return rc;
  context.directorySize = static_cast<uint32_t>(tiff::directory_size(context.entries.size()));

  Plan plan;
  std::vector<DirectoryEntry> planned;
  if (!plan_directory(context, state.compared, false, &plan, &planned)) return kErr2GBLimit;
  // Over its old self the directory changes no link, but the values it
  // appends could become what a last link past the end of the file leads
  // to. Only an edit that appends asks where the chain ends, which the index
  // tells once it holds the whole chain; where that is anything but 0 the
  // directory takes a place of its own, and its close ends the chain there as
  // every such edit does.
  if (plan.inPlace && written_end(context, plan) > context.doc->fileEnd) {
    bool open = false;
    if (int32_t rc = index_chain_ends_open(context.doc, &open); rc != 0) return rc;
    // The link read may be one that the end of the file cuts: sealed first,
    // the end of the file lies further on.
    if (int32_t rc = index_seal_cut_link(context.doc); rc != 0) return rc;
    if (!plan_directory(context, state.compared, open, &plan, &planned)) return kErr2GBLimit;
  }
  // Every value at a new place was checked against the limit; only the
  // directory remains. Nothing has been written yet.
  if (plan.directory + context.directorySize > tiff::kMaxFileOffset) return kErr2GBLimit;
  context.entries = std::move(planned);
  if (int32_t rc = build_block(context, context.entries); rc != 0) return rc;
  if (int32_t rc = write_planned_together(context, plan); rc != 0) return rc;
  out->offset = static_cast<uint32_t>(plan.directory);
  out->entries = static_cast<uint32_t>(context.entries.size());
  out->valuesEnd = static_cast<uint32_t>(written_end(context, plan));
  out->inPlace = plan.inPlace;
  return 0;
}
