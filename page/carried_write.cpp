// Writing the blocks a copied page carries: all of them one after another
// from the end of the file, fresh room that nothing the chain reaches uses,
// before the page's own directory; its tags then hold the new offsets. A
// block that lies within another one, or within one of the page's own
// pieces, keeps its place relative to that: old-style JPEG tables inside
// the interchange stream, a stream that starts a strip.
#include <algorithm>
#include <cstring>
#include <new>

#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "page/carried.h"
#include "page/field_types.h"
#include "page/tiff_page.h"
#include "page/write.h"
#include "support/byte_order.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

constexpr uint32_t kValuesPerCall = 4096;

uint64_t even(uint64_t value) { return value + (value & 1u); }

// A carried directory's entries as they are written: in ascending tag
// order, a tag met twice once, from its first entry, as readers take it.
std::vector<const CarriedEntry *> written_entries(const CarriedBlock &block) {
  std::vector<const CarriedEntry *> entries;
  for (const CarriedEntry &e : block.entries) entries.push_back(&e);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const CarriedEntry *a, const CarriedEntry *b) { return a->tag < b->tag; });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const CarriedEntry *a, const CarriedEntry *b) { return a->tag == b->tag; }),
                entries.end());
  return entries;
}

uint64_t directory_bytes(const CarriedBlock &block) {
  const std::vector<const CarriedEntry *> entries = written_entries(block);
  uint64_t bytes = tiff::directory_size(entries.size());
  for (const CarriedEntry *e : entries) {
    if (e->values.size() > tiff::kInlineValueSize) bytes += even(e->values.size());
  }
  return bytes;
}

class Writer {
 public:
  explicit Writer(TiffPage *page)
      : page_(page),
        doc_(page->doc),
        carried_(*page->carried),
        placed_(carried_.blocks.size(), 0),
        reached_(carried_.blocks.size(), false),
        root_(carried_.blocks.size(), -1) {}

  int32_t run() {
    std::vector<const CarriedTag *> live;
    for (const CarriedTag &tag : carried_.tags) {
      if (still_as_copied(tag)) live.push_back(&tag);
    }
    if (live.empty()) return 0;
    mark_reached(live);
    find_roots();
    if (int32_t rc = lay_out(); rc != 0) return rc;
    if (int32_t rc = write_roots(); rc != 0) return rc;
    for (const CarriedTag *tag : live) {
      if (int32_t rc = point_tag(*tag); rc != 0) return rc;
    }
    return 0;
  }

 private:
  // The host may have set or left out a carried tag since the copy: it then
  // means what the host made of it, and its blocks are not written for it.
  bool still_as_copied(const CarriedTag &carried) const {
    ZemtTag *tag = ZemtTagListFind(page_->tags, carried.tag);
    if (tag == nullptr || (tag_flags(tag) & ZEMT_FLAG_WRITE) == 0 || tag_count(tag) != carried.values.size())
      return false;
    std::vector<uint32_t> now(kValuesPerCall);
    for (size_t first = 0; first < carried.values.size();) {
      const auto n = static_cast<uint32_t>(std::min<size_t>(kValuesPerCall, carried.values.size() - first));
      if (ZemtTagGetValues(tag, static_cast<uint32_t>(first), ZEMT_TYPE_LONG, n, now.data()) != 0) return false;
      if (!std::equal(now.begin(), now.begin() + n, carried.values.begin() + static_cast<std::ptrdiff_t>(first)))
        return false;
      first += n;
    }
    return true;
  }

  void mark_reached(const std::vector<const CarriedTag *> &live) {
    std::vector<int32_t> stack;
    for (const CarriedTag *tag : live) stack.insert(stack.end(), tag->blocks.begin(), tag->blocks.end());
    while (!stack.empty()) {
      const int32_t index = stack.back();
      stack.pop_back();
      if (index < 0 || reached_[static_cast<size_t>(index)]) continue;
      reached_[static_cast<size_t>(index)] = true;
      const CarriedBlock &block = carried_.blocks[static_cast<size_t>(index)];
      stack.push_back(block.next);
      for (const CarriedEntry &entry : block.entries)
        stack.insert(stack.end(), entry.blocks.begin(), entry.blocks.end());
    }
  }

  bool is_root_candidate(size_t k) const {
    const CarriedBlock &block = carried_.blocks[k];
    return reached_[k] && !block.directory && block.pieceTag == 0;
  }

  // A block of bytes that lies whole within another goes with it: sorted by
  // start, each lies within the one before it that reaches furthest, when
  // that one reaches its end.
  void find_roots() {
    std::vector<size_t> order;
    for (size_t k = 0; k < carried_.blocks.size(); ++k) {
      if (is_root_candidate(k)) order.push_back(k);
    }
    auto end_of = [this](size_t k) { return uint64_t{carried_.blocks[k].source} + carried_.blocks[k].length; };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const CarriedBlock &x = carried_.blocks[a], &y = carried_.blocks[b];
      return x.source != y.source ? x.source < y.source : end_of(a) > end_of(b);
    });
    int64_t furthest = -1;
    for (size_t k : order) {
      if (furthest >= 0 && end_of(k) <= end_of(static_cast<size_t>(furthest))) {
        root_[k] = static_cast<int32_t>(furthest);
      } else {
        furthest = static_cast<int64_t>(k);
      }
    }
  }

  // A block within one of the page's pieces goes where the copy put it;
  // the piece must hold it there as it did in the source.
  int32_t place_in_piece(const CarriedBlock &block, uint32_t *at) {
    const bool tiles = block.pieceTag == tiff::kTagTileOffsets;
    ZemtTag *offsets = tiles ? page_->tileOffsets : page_->stripOffsets;
    ZemtTag *counts = tiles ? page_->tileByteCounts : page_->stripByteCounts;
    if (offsets == nullptr) offsets = ZemtTagListFind(page_->tags, block.pieceTag);
    if (counts == nullptr)
      counts = ZemtTagListFind(page_->tags, tiles ? tiff::kTagTileByteCounts : tiff::kTagStripByteCounts);
    const uint32_t start = tag_value(offsets, block.piece);
    const uint64_t held = tag_value(counts, block.piece);
    if (start == 0 || held < uint64_t{block.delta} + block.length)
      return carried_failure(doc_, kErrBlockOutsideFile, block.tag);
    *at = start + block.delta;
    return 0;
  }

  int32_t lay_out() {
    start_ = even(doc_->fileEnd);
    uint64_t cursor = start_;
    for (size_t k = 0; k < carried_.blocks.size(); ++k) {
      if (!reached_[k]) continue;
      const CarriedBlock &block = carried_.blocks[k];
      if (block.pieceTag != 0) {
        if (int32_t rc = place_in_piece(block, &placed_[k]); rc != 0) return rc;
        continue;
      }
      if (root_[k] >= 0) continue;
      placed_[k] = static_cast<uint32_t>(std::min<uint64_t>(cursor, tiff::kMaxFileOffset));
      cursor += even(block.directory ? directory_bytes(block) : block.length);
      if (cursor > tiff::kMaxFileOffset) return kErr2GBLimit;
    }
    for (size_t k = 0; k < carried_.blocks.size(); ++k) {
      if (!reached_[k] || root_[k] < 0) continue;
      const CarriedBlock &root = carried_.blocks[static_cast<size_t>(root_[k])];
      placed_[k] = placed_[static_cast<size_t>(root_[k])] + (carried_.blocks[k].source - root.source);
    }
    return 0;
  }

  uint32_t placed_value(int32_t block, uint32_t original) const {
    return block < 0 ? original : placed_[static_cast<size_t>(block)];
  }

  // The values of an entry in the file's byte order, its offsets made new.
  std::vector<uint8_t> entry_values(const CarriedEntry &entry) const {
    std::vector<uint8_t> bytes = entry.values;
    for (size_t k = 0; k < entry.blocks.size() && (k + 1) * 4 <= bytes.size(); ++k) {
      uint32_t value = 0;
      std::memcpy(&value, &bytes[k * 4], 4);
      value = placed_value(entry.blocks[k], value);
      std::memcpy(&bytes[k * 4], &value, 4);
    }
    if (file_order_differs(doc_)) field_values_swap(bytes.data(), entry.type, bytes.size());
    return bytes;
  }

  std::vector<uint8_t> encode_directory(const CarriedBlock &block, uint32_t at) const {
    const bool big = doc_->bigEndian != 0;
    const std::vector<const CarriedEntry *> entries = written_entries(block);
    std::vector<uint8_t> out(static_cast<size_t>(directory_bytes(block)), 0);
    store16(out.data(), static_cast<uint16_t>(entries.size()), big);
    size_t values = static_cast<size_t>(tiff::directory_size(entries.size()));
    uint8_t *field = out.data() + tiff::kEntryCountSize;
    for (const CarriedEntry *entry : entries) {
      store16(field, entry->tag, big);
      store16(field + 2, entry->type, big);
      store32(field + 4, entry->count, big);
      const std::vector<uint8_t> bytes = entry_values(*entry);
      if (bytes.size() <= tiff::kInlineValueSize) {
        std::copy(bytes.begin(), bytes.end(), field + tiff::kEntryValueField);
      } else {
        store32(field + tiff::kEntryValueField, at + static_cast<uint32_t>(values), big);
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(values));
        values += static_cast<size_t>(even(bytes.size()));
      }
      field += tiff::kEntrySize;
    }
    store32(field, block.next < 0 ? 0 : placed_[static_cast<size_t>(block.next)], big);
    return out;
  }

  int32_t write_bytes(const uint8_t *bytes, size_t size) {
    const uint8_t zero = 0;
    if (size != 0) {
      if (int32_t rc = WriteAll(doc_, bytes, static_cast<uint32_t>(size)); rc < 0) return rc;
    }
    if ((size & 1u) != 0) {
      if (int32_t rc = WriteAll(doc_, &zero, 1); rc < 0) return rc;
    }
    return 0;
  }

  // One run of writes from the end of the file, each block after the one
  // before, with the pad byte of an odd end first.
  int32_t write_roots() {
    doc_begin_write_batch(doc_);
    int32_t rc = doc_seek(doc_, doc_->fileEnd) == 0 ? 0 : kErrSeekFailed;
    const uint8_t pad = 0;
    if (rc == 0 && start_ != doc_->fileEnd) rc = std::min(WriteAll(doc_, &pad, 1), 0);
    for (size_t k = 0; rc == 0 && k < carried_.blocks.size(); ++k) {
      const CarriedBlock &block = carried_.blocks[k];
      if (!reached_[k] || block.pieceTag != 0 || root_[k] >= 0) continue;
      if (block.directory) {
        const std::vector<uint8_t> bytes = encode_directory(block, placed_[k]);
        rc = write_bytes(bytes.data(), bytes.size());
      } else {
        rc = write_bytes(block.bytes.data(), block.bytes.size());
      }
    }
    const int32_t sent = doc_end_write_batch(doc_);
    return rc != 0 ? rc : sent;
  }

  // The tag's values become the new offsets; its flags stay.
  int32_t point_tag(const CarriedTag &carried) {
    ZemtTag *tag = ZemtTagListFind(page_->tags, carried.tag);
    std::vector<uint32_t> values(carried.values.size());
    for (size_t k = 0; k < values.size(); ++k) values[k] = placed_value(carried.blocks[k], carried.values[k]);
    // A tag the host made a SHORT before the copy cannot hold an offset
    // past 64 KiB.
    const bool narrow = tag_type(tag) == ZEMT_TYPE_SHORT;
    if (narrow && std::any_of(values.begin(), values.end(), [](uint32_t v) { return v > 0xFFFF; }))
      return carried_failure(doc_, kErrNotSupported, carried.tag);
    if (values.empty()) return 0;
    return ZemtTagSetValues(tag, 0, ZEMT_TYPE_LONG, static_cast<uint32_t>(values.size()), values.data());
  }

  TiffPage *page_;
  TiffDoc *doc_;
  Carried &carried_;
  std::vector<uint32_t> placed_;
  std::vector<bool> reached_;
  std::vector<int32_t> root_;  // the block a block of bytes lies within, -1 for none
  uint64_t start_ = 0;
};

}  // namespace

int32_t write_carried_blocks(TiffPage *page) {
  if (page->carried == nullptr) return 0;
  try {
    return Writer(page).run();
  } catch (const std::bad_alloc &) {
    return kErrNoMemory;
  }
}
