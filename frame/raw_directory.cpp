/*
 * Decodes directories and their values straight from the file into host order, cutting what a
 * directory claims down to what the file holds. A directory is read first, and its entries are
 * then passed on to have their values fetched as numbers or as raw bytes. Reads go through the
 * document's tracked position and move it, and a bounds check may raise doc->fileEnd when the file
 * has grown.
 */
#include "frame/raw_directory.h"

#include <algorithm>
#include <cstring>

#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "support/byte_order.h"

namespace {

// Bytes read at a time from a long array of numbers.
constexpr uint32_t kChunk = 65536;

// Zero bytes return before the seek, so an empty directory or value costs no I/O and cannot fail
// on its offset.
int32_t read_at(TiffDoc *doc, uint32_t at, void *bytes, uint32_t n) {
  if (n == 0) return 0;
  if (int32_t rc = doc_seek(doc, at); rc != 0) return rc;
  return ReadExact(doc, bytes, n);
}

uint32_t number_at(const uint8_t *bytes, uint32_t width, bool big) {
  return width == 2 ? load16(bytes, big) : load32(bytes, big);
}

}  // namespace

// Meaningful only when inline_values() is false; otherwise the field holds the values themselves.
uint32_t RawEntry::offset(bool big) const { return load32(field, big); }

// The sum is taken in 64 bits: offset 0xFFFFFFFF with size 2 gives 0x100000001 and is refused,
// where 32 bits would wrap to 1. A link of 0 fails the header test. doc_reaches comes last because
// it may ask for the file's current size.
bool block_in_file(TiffDoc *doc, uint64_t offset, uint64_t size) {
  return offset >= tiff::kHeaderSize && offset + size <= tiff::kMaxFileOffset && doc_reaches(doc, offset + size);
}

// Allocates `size` before reading, so a size taken from the file must pass block_in_file first.
int32_t read_block(TiffDoc *doc, uint32_t offset, uint32_t size, std::vector<uint8_t> *out) {
  out->resize(size);
  return read_at(doc, offset, out->data(), size);
}

int32_t read_raw_directory(TiffDoc *doc, uint32_t offset, RawDirectory *out) {
  *out = RawDirectory{};
  if (!block_in_file(doc, offset, tiff::kEntryCountSize)) return 0;
  const bool big = doc->bigEndian != 0;
  uint8_t countField[tiff::kEntryCountSize];
  if (int32_t rc = read_at(doc, offset, countField, sizeof countField); rc != 0) return rc;
  out->found = true;
  out->stated = load16(countField, big);
  const uint64_t first = uint64_t{offset} + tiff::kEntryCountSize;
  // Called only for its effect on fileEnd, which the next line uses; a false result just means
  // fewer entries fit.
  doc_reaches(doc, tiff::directory_size(out->stated) + offset);
  // With the directory at 50 and the file ending at 100, entries start at 52 and 48 / 12 leaves
  // room for 4. If 10 are stated, 4 are read and `linked` stays false.
  const uint64_t room = doc->fileEnd > first ? (doc->fileEnd - first) / tiff::kEntrySize : 0;
  const auto whole = static_cast<uint32_t>(std::min<uint64_t>(out->stated, room));
  std::vector<uint8_t> bytes(size_t{whole} * tiff::kEntrySize);
  if (int32_t rc = read_at(doc, static_cast<uint32_t>(first), bytes.data(), static_cast<uint32_t>(bytes.size()));
      rc != 0)
    return rc;
  out->entries.resize(whole);
  for (uint32_t k = 0; k < whole; ++k) {
    const uint8_t *at = bytes.data() + size_t{k} * tiff::kEntrySize;
    RawEntry &entry = out->entries[k];
    entry.tag = load16(at, big);
    entry.type = load16(at + 2, big);
    entry.count = load32(at + 4, big);
    // Kept in file order, since how to swap these bytes depends on the entry's type.
    std::memcpy(entry.field, at + tiff::kEntryValueField, sizeof entry.field);
  }
  const uint64_t link = first + uint64_t{out->stated} * tiff::kEntrySize;
  if (whole == out->stated && block_in_file(doc, link, tiff::kLinkSize)) {
    uint8_t linkField[tiff::kLinkSize];
    if (int32_t rc = read_at(doc, static_cast<uint32_t>(link), linkField, sizeof linkField); rc != 0) return rc;
    out->linked = true;
    out->next = load32(linkField, big);
  }
  return 0;
}

int32_t read_entry_numbers(TiffDoc *doc, const RawEntry &entry, std::vector<uint32_t> *out, bool *whole) {
  out->clear();
  if (whole != nullptr) *whole = true;
  // Other types give an empty list with *whole still true.
  if (!tiff::holds_offsets(entry.type)) return 0;
  const bool big = doc->bigEndian != 0;
  const uint32_t width = tiff::type_size(entry.type);
  if (entry.inline_values()) {
    for (uint32_t k = 0; k < entry.count; ++k) out->push_back(number_at(entry.field + k * width, width, big));
    return 0;
  }
  const uint32_t at = entry.offset(big);
  doc_reaches(doc, uint64_t{at} + entry.size());
  const uint64_t available = at >= tiff::kHeaderSize && at < doc->fileEnd ? doc->fileEnd - at : 0;
  // Division drops a value cut by the file's end: 10 LONGs at 100 in a file of 130 bytes give 30 /
  // 4 = 7, and *whole is false.
  const uint64_t held = std::min<uint64_t>(entry.size(), available) / width;
  if (whole != nullptr) *whole = held == entry.count;
  out->reserve(static_cast<size_t>(held));
  std::vector<uint8_t> bytes;
  for (uint64_t first = 0; first < held;) {
    // At most 16384 LONGs or 32768 SHORTs per read, so no value straddles two pieces.
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(held - first, kChunk / width));
    bytes.resize(size_t{n} * width);
    if (int32_t rc = read_at(doc, static_cast<uint32_t>(at + first * width), bytes.data(), n * width); rc != 0)
      return rc;
    for (uint32_t k = 0; k < n; ++k) out->push_back(number_at(&bytes[size_t{k} * width], width, big));
    first += n;
  }
  return 0;
}

// The cast keeps only 32 bits of the size, which is why values out of line need the block_in_file
// check beforehand.
int32_t read_entry_bytes(TiffDoc *doc, const RawEntry &entry, std::vector<uint8_t> *out) {
  const auto size = static_cast<uint32_t>(entry.size());
  if (entry.inline_values()) {
    out->assign(entry.field, entry.field + size);
    return 0;
  }
  return read_block(doc, entry.offset(doc->bigEndian != 0), size, out);
}
