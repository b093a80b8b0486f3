// A page's bytes, found by reading its directory raw: nothing here trusts a
// count or an offset further than the file reaches.
#include "document/page_extents.h"

#include <algorithm>
#include <set>

#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "support/byte_order.h"
#include "support/tiff_vocabulary.h"

namespace {

// Directories reached through other directories, such as EXIF's
// interoperability directory inside EXIF's, are followed this deep.
constexpr int kDeepest = 4;
constexpr uint32_t kTagInteroperability = 40965;
constexpr uint32_t kQTableSize = 64;
constexpr uint32_t kHuffmanCounts = 16;
// Bytes read at a time from a long array of offsets or counts.
constexpr uint32_t kChunk = 65536;

struct RawEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint8_t field[4] = {};
  uint64_t size = 0;
  uint32_t offset(bool big) const { return load32(field, big); }
};

bool holds_directories(const RawEntry &e) {
  return e.type == tiff::kTypeIfd || e.tag == tiff::kTagSubIfds || e.tag == tiff::kTagExifIfd ||
         e.tag == tiff::kTagGpsInfo || e.tag == kTagInteroperability;
}

class ExtentReader {
 public:
  ExtentReader(TiffDoc *doc, std::vector<ByteRange> *out) : doc_(doc), out_(out), big_(doc->bigEndian != 0) {}

  int32_t directory(uint32_t ifd, int depth) {
    if (depth > kDeepest || ifd < tiff::kHeaderSize || ifd >= doc_->fileEnd) return 0;
    if (!visited_.insert(ifd).second) return 0;
    uint8_t countField[tiff::kEntryCountSize];
    if (uint64_t{ifd} + sizeof countField > doc_->fileEnd) return 0;
    if (int32_t rc = read(ifd, countField, sizeof countField); rc != 0) return rc;
    const uint32_t count = load16(countField, big_);
    add(ifd, tiff::directory_size(count));
    const uint64_t room = (doc_->fileEnd - ifd - tiff::kEntryCountSize) / tiff::kEntrySize;
    const auto whole = static_cast<uint32_t>(std::min<uint64_t>(count, room));
    std::vector<uint8_t> bytes(size_t{whole} * tiff::kEntrySize);
    if (whole != 0) {
      if (int32_t rc = read(ifd + tiff::kEntryCountSize, bytes.data(), static_cast<uint32_t>(bytes.size())); rc != 0)
        return rc;
    }
    std::vector<RawEntry> entries(whole);
    for (uint32_t k = 0; k < whole; ++k) entries[k] = entry_at(bytes.data() + size_t{k} * tiff::kEntrySize);
    for (const RawEntry &e : entries) {
      if (e.size > tiff::kInlineValueSize) add(e.offset(big_), e.size);
    }
    return page_parts(entries, depth);
  }

 private:
  RawEntry entry_at(const uint8_t *at) const {
    RawEntry e;
    e.tag = load16(at, big_);
    e.type = load16(at + 2, big_);
    e.count = load32(at + 4, big_);
    std::copy(at + tiff::kEntryValueField, at + tiff::kEntrySize, e.field);
    e.size = uint64_t{tiff::type_size(e.type)} * e.count;
    return e;
  }

  static const RawEntry *find(const std::vector<RawEntry> &entries, uint32_t tag) {
    for (const RawEntry &e : entries)
      if (e.tag == tag) return &e;
    return nullptr;
  }

  int32_t page_parts(const std::vector<RawEntry> &entries, int depth) {
    for (const auto &[offsets, counts] : {std::pair{tiff::kTagStripOffsets, tiff::kTagStripByteCounts},
                                          std::pair{tiff::kTagTileOffsets, tiff::kTagTileByteCounts}}) {
      if (int32_t rc = pieces(find(entries, offsets), find(entries, counts)); rc != 0) return rc;
    }
    const RawEntry *stream = find(entries, tiff::kTagJpegInterchangeFormat);
    const RawEntry *length = find(entries, tiff::kTagJpegInterchangeFormatLength);
    if (stream != nullptr && length != nullptr) {
      std::vector<uint32_t> at, size;
      if (int32_t rc = values(*stream, &at); rc != 0) return rc;
      if (int32_t rc = values(*length, &size); rc != 0) return rc;
      if (!at.empty() && !size.empty()) add(at[0], size[0]);
    }
    if (int32_t rc = tables(find(entries, tiff::kTagJpegQTables), false); rc != 0) return rc;
    if (int32_t rc = tables(find(entries, tiff::kTagJpegDCTables), true); rc != 0) return rc;
    if (int32_t rc = tables(find(entries, tiff::kTagJpegACTables), true); rc != 0) return rc;
    for (const RawEntry &e : entries) {
      if (!holds_directories(e)) continue;
      std::vector<uint32_t> subs;
      if (int32_t rc = values(e, &subs); rc != 0) return rc;
      for (uint32_t sub : subs)
        if (int32_t rc = directory(sub, depth + 1); rc != 0) return rc;
    }
    return 0;
  }

  int32_t pieces(const RawEntry *offsets, const RawEntry *counts) {
    if (offsets == nullptr || counts == nullptr) return 0;
    std::vector<uint32_t> at, size;
    if (int32_t rc = values(*offsets, &at); rc != 0) return rc;
    if (int32_t rc = values(*counts, &size); rc != 0) return rc;
    for (size_t k = 0; k < std::min(at.size(), size.size()); ++k) add(at[k], size[k]);
    return 0;
  }

  // Old-style JPEG tables: quantisation tables of 64 bytes; Huffman tables
  // of 16 counts and the codes they count.
  int32_t tables(const RawEntry *entry, bool huffman) {
    if (entry == nullptr) return 0;
    std::vector<uint32_t> at;
    if (int32_t rc = values(*entry, &at); rc != 0) return rc;
    for (uint32_t offset : at) {
      if (!huffman) {
        add(offset, kQTableSize);
        continue;
      }
      if (offset < tiff::kHeaderSize || uint64_t{offset} + kHuffmanCounts > doc_->fileEnd) continue;
      uint8_t counts[kHuffmanCounts];
      if (int32_t rc = read(offset, counts, kHuffmanCounts); rc != 0) return rc;
      uint32_t codes = 0;
      for (uint8_t c : counts) codes += c;
      add(offset, uint64_t{kHuffmanCounts} + codes);
    }
    return 0;
  }

  // The entry's SHORT, LONG or IFD values, as many as the file holds.
  int32_t values(const RawEntry &e, std::vector<uint32_t> *out) {
    const uint32_t size = tiff::type_size(e.type);
    if (e.type != tiff::kTypeShort && e.type != tiff::kTypeLong && e.type != tiff::kTypeIfd) return 0;
    if (e.size <= tiff::kInlineValueSize) {
      for (uint32_t k = 0; k < e.count; ++k)
        out->push_back(size == 2 ? load16(e.field + 2 * k, big_) : load32(e.field, big_));
      return 0;
    }
    const uint32_t at = e.offset(big_);
    if (at >= doc_->fileEnd) return 0;
    const uint64_t held = std::min<uint64_t>(e.size, doc_->fileEnd - at) / size;
    std::vector<uint8_t> bytes;
    for (uint64_t first = 0; first < held;) {
      const auto n = static_cast<uint32_t>(std::min<uint64_t>(held - first, kChunk / size));
      bytes.resize(size_t{n} * size);
      if (int32_t rc = read(static_cast<uint32_t>(at + first * size), bytes.data(), n * size); rc != 0) return rc;
      for (uint32_t k = 0; k < n; ++k)
        out->push_back(size == 2 ? load16(&bytes[2 * size_t{k}], big_) : load32(&bytes[4 * size_t{k}], big_));
      first += n;
    }
    return 0;
  }

  void add(uint64_t start, uint64_t size) {
    const uint64_t end = std::min<uint64_t>(start + size, doc_->fileEnd);
    if (start < end) out_->push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(end)});
  }

  int32_t read(uint32_t at, uint8_t *bytes, uint32_t n) {
    if (int32_t rc = doc_seek(doc_, at); rc != 0) return rc;
    return ReadExact(doc_, bytes, n);
  }

  TiffDoc *doc_;
  std::vector<ByteRange> *out_;
  bool big_;
  std::set<uint32_t> visited_;
};

}  // namespace

int32_t page_extents(TiffDoc *doc, uint32_t ifd, std::vector<ByteRange> *out) {
  return ExtentReader(doc, out).directory(ifd, 0);
}

void merge_ranges(std::vector<ByteRange> *ranges) {
  std::sort(ranges->begin(), ranges->end(), [](const ByteRange &a, const ByteRange &b) { return a.start < b.start; });
  std::vector<ByteRange> merged;
  for (const ByteRange &r : *ranges) {
    if (!merged.empty() && r.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, r.end);
    } else {
      merged.push_back(r);
    }
  }
  ranges->swap(merged);
}

std::vector<ByteRange> ranges_outside(const std::vector<ByteRange> &ranges, const std::vector<ByteRange> &kept) {
  std::vector<ByteRange> out;
  size_t k = 0;
  for (ByteRange r : ranges) {
    while (k < kept.size() && kept[k].end <= r.start) ++k;
    for (size_t j = k; j < kept.size() && kept[j].start < r.end; ++j) {
      if (kept[j].start > r.start) out.push_back({r.start, kept[j].start});
      r.start = std::max(r.start, kept[j].end);
      if (r.start >= r.end) break;
    }
    if (r.start < r.end) out.push_back(r);
  }
  return out;
}
