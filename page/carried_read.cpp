// Reading the blocks a copied tag points at from the source file, with the
// care page open takes of a directory: every count and offset is checked
// against the file before anything is read or allocated for it, and the
// directories a hostile file nests, chains or loops are bounded.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <set>

#include "frame/raw_directory.h"
#include "frame/tiff_doc.h"
#include "page/carried.h"
#include "page/field_types.h"
#include "page/tiff_page.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

// Directories within directories (Exif's interoperability directory is the
// second level), and directories and blocks of one page altogether.
constexpr int kDeepest = 8;
constexpr size_t kMostDirectories = 1024;
constexpr size_t kMostBlocks = size_t{1} << 18;
// Blocks may overlap (tables inside a stream): a little more than the file
// may be held, never much more.
constexpr uint64_t kOverlapAllowance = uint64_t{1} << 20;
constexpr uint32_t kValuesPerCall = 4096;

// The numbers of an entry of SHORT, LONG or IFD values in host order.
std::vector<uint32_t> numbers_of(const CarriedEntry &entry) {
  std::vector<uint32_t> out;
  const uint32_t width = tiff::type_size(entry.type);
  for (size_t at = 0; at + width <= entry.values.size(); at += width) {
    uint32_t value = 0;
    if (width == 2) {
      uint16_t narrow = 0;
      std::memcpy(&narrow, &entry.values[at], 2);
      value = narrow;
    } else {
      std::memcpy(&value, &entry.values[at], 4);
    }
    out.push_back(value);
  }
  return out;
}

// Offsets go out as 32 bits: a SHORT could not hold an offset past 64 KiB
// in the copy. An IFD entry stays IFD.
void widen_to_long(CarriedEntry &entry, const std::vector<uint32_t> &numbers) {
  if (entry.type == tiff::kTypeShort) entry.type = tiff::kTypeLong;
  entry.values.resize(numbers.size() * 4);
  if (!numbers.empty()) std::memcpy(entry.values.data(), numbers.data(), entry.values.size());
}

const CarriedEntry *find_entry(const std::vector<CarriedEntry> &entries, uint32_t tag) {
  for (const CarriedEntry &e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

bool is_free_space(uint32_t tag) { return tag == tiff::kTagFreeOffsets || tag == tiff::kTagFreeByteCounts; }

// The strips or tiles of the source page, by where they start: a block
// that lies within one goes where the copy puts that piece.
class PieceIndex {
 public:
  explicit PieceIndex(TiffPage *page) {
    const bool tiled = page->tileByteCounts != nullptr;
    tag_ = tiled ? tiff::kTagTileOffsets : tiff::kTagStripOffsets;
    ZemtTag *offsets = tiled ? page->tileOffsets : page->stripOffsets;
    ZemtTag *counts = tiled ? page->tileByteCounts : page->stripByteCounts;
    const uint32_t n = std::min(tag_count(offsets), tag_count(counts));
    std::vector<uint32_t> at(kValuesPerCall), size(kValuesPerCall);
    for (uint32_t first = 0; first < n;) {
      const uint32_t take = std::min(kValuesPerCall, n - first);
      if (ZemtTagGetValues(offsets, first, ZEMT_TYPE_LONG, take, at.data()) != 0 ||
          ZemtTagGetValues(counts, first, ZEMT_TYPE_LONG, take, size.data()) != 0)
        break;
      for (uint32_t k = 0; k < take; ++k) {
        if (size[k] != 0) pieces_.push_back({at[k], size[k], first + k});
      }
      first += take;
    }
    std::sort(pieces_.begin(), pieces_.end(), [](const Piece &a, const Piece &b) { return a.start < b.start; });
  }

  // The piece that holds [offset, offset + length) whole, if one does.
  bool find(uint32_t offset, uint32_t length, CarriedBlock *block) const {
    auto after = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                  [](uint32_t at, const Piece &p) { return at < p.start; });
    if (after == pieces_.begin()) return false;
    const Piece &piece = *(after - 1);
    if (uint64_t{offset} + length > uint64_t{piece.start} + piece.size) return false;
    block->pieceTag = tag_;
    block->piece = piece.index;
    block->delta = offset - piece.start;
    return true;
  }

 private:
  struct Piece {
    uint32_t start, size, index;
  };
  uint32_t tag_ = 0;
  std::vector<Piece> pieces_;
};

class Gatherer {
 public:
  Gatherer(TiffPage *from, Carried &carried, uint32_t tag)
      : doc_(from->doc), from_(from), carried_(carried), tag_(tag), swap_(file_order_differs(from->doc)) {
    // A sub-directory that leads back to the page itself is a loop too.
    open_.insert(from->ifdOffset);
  }

  // The blocks of the page's own tag: one per value.
  int32_t page_tag(uint32_t type, const std::vector<uint32_t> &values, std::vector<int32_t> *blocks) {
    const tiff::OffsetTag *kind = tiff::offset_tag(tag_, type);
    for (uint32_t value : values) {
      int32_t block = -1;
      if (value != 0) {
        int32_t rc = 0;
        switch (kind->kind) {
          case tiff::BlockKind::kStream:
            rc = byte_block(value, tag_value(ZemtTagListFind(from_->tags, kind->lengthTag), 0), true, &block);
            break;
          case tiff::BlockKind::kQuantTable: rc = byte_block(value, tiff::kQuantTableSize, true, &block); break;
          case tiff::BlockKind::kHuffmanTable: rc = huffman_block(value, true, &block); break;
          case tiff::BlockKind::kDirectory: rc = directory_chain(value, 1, tiff::directory_chains(tag_), &block); break;
          case tiff::BlockKind::kPieces: break;
        }
        if (rc != 0) return rc;
      }
      blocks->push_back(block);
    }
    return 0;
  }

 private:
  int32_t fail(int32_t code) { return carried_failure(doc_, code, tag_); }

  int32_t hold(uint64_t bytes) {
    if (carried_.blocks.size() >= kMostBlocks) return fail(kErrBlockBound);
    if (carried_.bytes + bytes > uint64_t{doc_->fileEnd} + kOverlapAllowance) return fail(kErrBlockBound);
    carried_.bytes += bytes;
    return 0;
  }

  // A block of `length` bytes at `offset`; within one of the page's own
  // pieces, when `inPage` and it lies whole in one, it is not read.
  int32_t byte_block(uint32_t offset, uint32_t length, bool inPage, int32_t *index) {
    const auto key = std::make_pair(offset, length);
    if (auto known = carried_.byteBlocks.find(key); known != carried_.byteBlocks.end()) {
      *index = known->second;
      return 0;
    }
    CarriedBlock block;
    block.source = offset;
    block.length = length;
    block.tag = tag_;
    if (inPage) {
      if (!pieces_) pieces_.emplace(from_);
    }
    const bool inPiece = inPage && pieces_->find(offset, length, &block);
    if (!inPiece) {
      // A block of no bytes could only be told from the bytes after it by
      // reading them as what it is.
      if (length == 0 || !block_in_file(doc_, offset, length)) return fail(kErrBlockOutsideFile);
      if (int32_t rc = hold(length); rc != 0) return rc;
      if (int32_t rc = read_block(doc_, offset, length, &block.bytes); rc != 0) return rc;
    } else if (int32_t rc = hold(0); rc != 0) {
      return rc;
    }
    *index = static_cast<int32_t>(carried_.blocks.size());
    carried_.blocks.push_back(std::move(block));
    carried_.byteBlocks[key] = *index;
    return 0;
  }

  // Sixteen counts of codes of each length, then the codes.
  int32_t huffman_block(uint32_t offset, bool inPage, int32_t *index) {
    if (!block_in_file(doc_, offset, tiff::kHuffmanCountsSize)) return fail(kErrBlockOutsideFile);
    std::vector<uint8_t> counts;
    if (int32_t rc = read_block(doc_, offset, tiff::kHuffmanCountsSize, &counts); rc != 0) return rc;
    uint32_t codes = 0;
    for (uint8_t count : counts) codes += count;
    return byte_block(offset, tiff::kHuffmanCountsSize + codes, inPage, index);
  }

  // The directory at `offset` and, where `chains`, those its links lead to.
  int32_t directory_chain(uint32_t offset, int depth, bool chains, int32_t *first) {
    std::vector<uint32_t> chain;
    int32_t previous = -1;
    int32_t rc = 0;
    while (offset != 0 && rc == 0) {
      int32_t index = -1;
      uint32_t next = 0;
      if (open_.count(offset) != 0) {
        rc = fail(kErrBlockLoop);
        break;
      }
      const auto known = carried_.directories.find(offset);
      if (known != carried_.directories.end()) {
        index = known->second;
      } else {
        chain.push_back(offset);
        rc = directory(offset, depth, &index, &next);
      }
      if (rc != 0) break;
      (previous < 0 ? *first : carried_.blocks[static_cast<size_t>(previous)].next) = index;
      // A directory carried before brought its chain along.
      if (!chains || known != carried_.directories.end()) break;
      previous = index;
      offset = next;
    }
    for (uint32_t member : chain) open_.erase(member);
    return rc;
  }

  int32_t directory(uint32_t offset, int depth, int32_t *index, uint32_t *next) {
    if (depth > kDeepest || carried_.directories.size() >= kMostDirectories) return fail(kErrBlockBound);
    RawDirectory raw;
    if (int32_t rc = read_raw_directory(doc_, offset, &raw); rc != 0) return rc;
    if (!raw.found || raw.entries.size() != raw.stated) return fail(kErrBlockOutsideFile);
    if (int32_t rc = hold(tiff::directory_size(raw.stated)); rc != 0) return rc;
    *next = raw.linked ? raw.next : 0;
    *index = static_cast<int32_t>(carried_.blocks.size());
    CarriedBlock block;
    block.source = offset;
    block.tag = tag_;
    block.directory = true;
    carried_.blocks.push_back(std::move(block));
    carried_.directories[offset] = *index;
    open_.insert(offset);

    std::vector<CarriedEntry> entries;
    for (const RawEntry &raw_entry : raw.entries) {
      if (is_free_space(raw_entry.tag)) continue;
      CarriedEntry entry;
      if (int32_t rc = entry_values(raw_entry, &entry); rc != 0) return rc;
      entries.push_back(std::move(entry));
    }
    for (CarriedEntry &entry : entries) {
      if (int32_t rc = entry_blocks(entries, entry, depth); rc != 0) return rc;
    }
    carried_.blocks[static_cast<size_t>(*index)].entries = std::move(entries);
    return 0;
  }

  int32_t entry_values(const RawEntry &raw, CarriedEntry *entry) {
    entry->tag = raw.tag;
    entry->type = raw.type;
    entry->count = raw.count;
    if (!raw.inline_values() && !block_in_file(doc_, raw.offset(doc_->bigEndian != 0), raw.size()))
      return fail(kErrBlockOutsideFile);
    if (int32_t rc = hold(raw.inline_values() ? 0 : raw.size()); rc != 0) return rc;
    if (int32_t rc = read_entry_bytes(doc_, raw, &entry->values); rc != 0) return rc;
    if (swap_) field_values_swap(entry->values.data(), raw.type, entry->values.size());
    return 0;
  }

  // The lengths of pieces or of a stream, from the entry of `lengthTag`.
  static std::vector<uint32_t> lengths_of(const std::vector<CarriedEntry> &entries, uint32_t lengthTag) {
    const CarriedEntry *lengths = find_entry(entries, lengthTag);
    return lengths == nullptr || !tiff::holds_offsets(lengths->type) ? std::vector<uint32_t>{} : numbers_of(*lengths);
  }

  int32_t entry_blocks(const std::vector<CarriedEntry> &entries, CarriedEntry &entry, int depth) {
    const tiff::OffsetTag *kind = tiff::offset_tag(entry.tag, entry.type);
    if (kind == nullptr) return 0;
    const std::vector<uint32_t> numbers = numbers_of(entry);
    std::vector<uint32_t> lengths;
    if (kind->kind == tiff::BlockKind::kPieces || kind->kind == tiff::BlockKind::kStream)
      lengths = lengths_of(entries, kind->lengthTag);
    for (size_t k = 0; k < numbers.size(); ++k) {
      const uint32_t value = numbers[k];
      int32_t block = -1;
      int32_t rc = 0;
      switch (kind->kind) {
        case tiff::BlockKind::kPieces: {
          const uint32_t length = k < lengths.size() ? lengths[k] : 0;
          // A piece a sparse writer left without data stays so.
          if (value != 0 || length != 0) rc = byte_block(value, length, false, &block);
          break;
        }
        case tiff::BlockKind::kStream:
          if (value != 0) rc = byte_block(value, lengths.empty() ? 0 : lengths[0], false, &block);
          break;
        case tiff::BlockKind::kQuantTable:
          if (value != 0) rc = byte_block(value, tiff::kQuantTableSize, false, &block);
          break;
        case tiff::BlockKind::kHuffmanTable:
          if (value != 0) rc = huffman_block(value, false, &block);
          break;
        case tiff::BlockKind::kDirectory:
          if (value != 0) rc = directory_chain(value, depth + 1, tiff::directory_chains(entry.tag), &block);
          break;
      }
      if (rc != 0) return rc;
      entry.blocks.push_back(block);
    }
    widen_to_long(entry, numbers);
    return 0;
  }

  TiffDoc *doc_;
  TiffPage *from_;
  Carried &carried_;
  uint32_t tag_;  // the page's tag the blocks are carried for
  bool swap_;
  std::set<uint32_t> open_;  // directories whose chains are being read
  std::optional<PieceIndex> pieces_;
};

}  // namespace

bool carries_blocks(uint32_t tag, uint32_t type) {
  const tiff::OffsetTag *kind = tiff::offset_tag(tag, type);
  return kind != nullptr && kind->kind != tiff::BlockKind::kPieces;
}

int32_t carry_blocks(TiffPage *from, TiffPage *to, uint32_t tag, uint32_t type, const std::vector<uint32_t> &values) {
  if (!carries_blocks(tag, type)) return 0;
  try {
    if (to->carried == nullptr) to->carried = new Carried;
    Carried &carried = *to->carried;
    // Offsets of another page's file name other bytes.
    if (carried.source != from) {
      carried.byteBlocks.clear();
      carried.directories.clear();
      carried.source = from;
    }
    CarriedTag carriedTag{tag, values, {}};
    if (int32_t rc = Gatherer(from, carried, tag).page_tag(type, values, &carriedTag.blocks); rc != 0) return rc;
    std::erase_if(carried.tags, [tag](const CarriedTag &t) { return t.tag == tag; });
    carried.tags.push_back(std::move(carriedTag));
    return 0;
  } catch (const std::bad_alloc &) {
    return kErrNoMemory;
  }
}

void carried_free(Carried *carried) { delete carried; }

int32_t carried_failure(TiffDoc *doc, int32_t code, uint32_t tag) {
  ZemtTag *property = ZemtTagListFind(doc->docTags, kPropBlockTag);
  if (property == nullptr) tag_add(doc->docTags, kPropBlockTag, ZEMT_TYPE_LONG, 0, &property);
  if (property != nullptr) ZemtTagSetLong(property, tag);
  return code;
}
