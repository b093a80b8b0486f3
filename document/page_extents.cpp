// A page's bytes, found by reading its directory raw: nothing here trusts a
// count or an offset further than the file reaches.
#include "document/page_extents.h"

#include <algorithm>
#include <set>

#include "frame/raw_directory.h"
#include "frame/tiff_doc.h"
#include "support/tiff_vocabulary.h"

namespace {

// Directories reached through other directories, such as EXIF's
// interoperability directory inside EXIF's, are followed this deep.
constexpr int kDeepest = 4;

// Returns the first match when a tag is repeated, and a pointer into `entries`, valid only while
// that vector stays unchanged.
const RawEntry *find(const std::vector<RawEntry> &entries, uint32_t tag) {
  for (const RawEntry &e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

// One reader serves one page: `visited_` spans the whole recursion, so a directory reached twice,
// or one that points back at itself, is taken once and the walk ends.
class ExtentReader {
 public:
  ExtentReader(TiffDoc *doc, std::vector<ByteRange> *out) : doc_(doc), out_(out), big_(doc->bigEndian != 0) {}

  int32_t directory(uint32_t ifd, int depth) {
    // An offset that cannot hold a directory is skipped with 0, not reported, so the page's other
    // ranges are still gathered.
    if (depth > kDeepest || ifd < tiff::kHeaderSize || ifd >= doc_->fileEnd) return 0;
    if (!visited_.insert(ifd).second) return 0;
    RawDirectory dir;
    if (int32_t rc = read_raw_directory(doc_, ifd, &dir); rc != 0 || !dir.found) return rc;
    add(ifd, tiff::directory_size(dir.stated));
    for (const RawEntry &e : dir.entries) {
      if (!e.inline_values()) add(e.offset(big_), e.size());
    }
    // A failed read ends the walk here, but the ranges added so far stay in `out_`; a caller must
    // check the code before using them.
    for (const RawEntry &e : dir.entries) {
      if (int32_t rc = blocks_of(dir.entries, e, depth); rc != 0) return rc;
    }
    return 0;
  }

 private:
  // The blocks the values of `e` point at, by the kind the vocabulary gives
  // its tag.
  int32_t blocks_of(const std::vector<RawEntry> &entries, const RawEntry &e, int depth) {
    const tiff::OffsetTag *kind = tiff::offset_tag(e.tag, e.type);
    if (kind == nullptr) return 0;
    std::vector<uint32_t> at;
    if (int32_t rc = read_entry_numbers(doc_, e, &at); rc != 0) return rc;
    switch (kind->kind) {
      case tiff::BlockKind::kPieces:
      case tiff::BlockKind::kStream: {
        // Free space is no page's.
        if (e.tag == tiff::kTagFreeOffsets) return 0;
        const RawEntry *lengths = find(entries, kind->lengthTag);
        std::vector<uint32_t> size;
        if (lengths != nullptr) {
          if (int32_t rc = read_entry_numbers(doc_, *lengths, &size); rc != 0) return rc;
        }
        // Offset k pairs with length k, and the shorter list decides: three offsets with two
        // lengths give two ranges, and a missing length tag gives none.
        for (size_t k = 0; k < std::min(at.size(), size.size()); ++k) add(at[k], size[k]);
        return 0;
      }
      case tiff::BlockKind::kQuantTable:
        for (uint32_t offset : at) add(offset, tiff::kQuantTableSize);
        return 0;
      case tiff::BlockKind::kHuffmanTable:
        for (uint32_t offset : at) {
          if (int32_t rc = huffman_table(offset); rc != 0) return rc;
        }
        return 0;
      case tiff::BlockKind::kDirectory:
        for (uint32_t sub : at) {
          if (int32_t rc = directory(sub, depth + 1); rc != 0) return rc;
        }
        return 0;
    }
    return 0;
  }

  int32_t huffman_table(uint32_t offset) {
    if (!block_in_file(doc_, offset, tiff::kHuffmanCountsSize)) return 0;
    std::vector<uint8_t> counts;
    if (int32_t rc = read_block(doc_, offset, tiff::kHuffmanCountsSize, &counts); rc != 0) return rc;
    uint32_t codes = 0;
    for (uint8_t c : counts) codes += c;
    // The counts say how many codes each length has, and one symbol byte per code follows them:
    // counts 2, 1 and otherwise 0 add 3 bytes.
    add(offset, uint64_t{tiff::kHuffmanCountsSize} + codes);
    return 0;
  }

  // The sum is taken in 64 bits because in 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10. With
  // `fileEnd` 1000, start 900 and size 200 give 900 to 1000; start 1000 or size 0 gives nothing.
  void add(uint64_t start, uint64_t size) {
    const uint64_t end = std::min<uint64_t>(start + size, doc_->fileEnd);
    if (start < end) out_->push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(end)});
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
      // The larger end is kept because a range may lie inside the one before: 10-50, 20-30 and
      // 50-60 become 10-60.
      merged.back().end = std::max(merged.back().end, r.end);
    } else {
      merged.push_back(r);
    }
  }
  ranges->swap(merged);
}

// Both lists must be sorted and free of overlaps, since `k` only moves forward. For 10-50 with
// 0-15 and 20-30 kept, the start moves to 15, 15-20 goes out, the start moves to 30, and 30-50 is
// left.
std::vector<ByteRange> ranges_outside(const std::vector<ByteRange> &ranges, const std::vector<ByteRange> &kept) {
  std::vector<ByteRange> out;
  size_t k = 0;
  for (ByteRange r : ranges) {
    while (k < kept.size() && kept[k].end <= r.start) ++k;
    // `j` runs ahead while `k` stays, as one kept range may also cover part of the next range.
    for (size_t j = k; j < kept.size() && kept[j].start < r.end; ++j) {
      if (kept[j].start > r.start) out.push_back({r.start, kept[j].start});
      r.start = std::max(r.start, kept[j].end);
      if (r.start >= r.end) break;
    }
    if (r.start < r.end) out.push_back(r);
  }
  return out;
}
