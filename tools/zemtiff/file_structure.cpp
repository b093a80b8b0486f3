#include "tools/zemtiff/file_structure.h"

#include <algorithm>
#include <set>

#include "support/byte_order.h"
#include "support/tiff_vocabulary.h"

namespace zemtiff {
namespace {

// The tags whose values are offsets of further directories of the page.
constexpr uint16_t kChildTags[] = {tiff::kTagSubIfds, tiff::kTagExifIfd, tiff::kTagGpsInfo};
// A page's sub-directories worth following; real files have a handful.
constexpr uint32_t kMaxChildren = 64;

RawEntry decode_entry(FileBytes &file, const uint8_t *p, uint32_t at) {
  RawEntry e;
  e.at = at;
  e.tag = file.u16(p);
  e.type = file.u16(p + 2);
  e.count = file.u32(p + 4);
  e.field = file.u32(p + tiff::kEntryValueField);
  // Like the driver, an unknown type counts one byte per value.
  e.size = static_cast<uint64_t>(tiff::type_size(e.type)) * e.count;
  return e;
}

// Reads the directory at `offset`, which lies inside the file.
RawDirectory read_directory(FileBytes &file, uint32_t offset) {
  RawDirectory d;
  d.offset = offset;
  uint8_t countBytes[tiff::kEntryCountSize];
  if (file.read_to(offset, tiff::kEntryCountSize, countBytes) < tiff::kEntryCountSize) {
    d.cut = true;
    return d;
  }
  d.declared = file.u16(countBytes);
  const uint64_t want = tiff::directory_size(d.declared) - tiff::kEntryCountSize;
  std::vector<uint8_t> body = file.read(uint64_t{offset} + tiff::kEntryCountSize, want);
  const size_t whole = std::min<size_t>(body.size() / tiff::kEntrySize, d.declared);
  d.entries.reserve(whole);
  // Entries in rising tag order repeat none; only once a tag comes out of
  // order is the table of those seen needed.
  std::vector<bool> seen;
  for (size_t i = 0; i < whole; ++i) {
    const uint32_t at = offset + tiff::kEntryCountSize + static_cast<uint32_t>(i * tiff::kEntrySize);
    RawEntry e = decode_entry(file, body.data() + i * tiff::kEntrySize, at);
    if (seen.empty() && i > 0 && e.tag <= d.entries.back().tag) {
      seen.resize(0x10000);
      for (const RawEntry &before : d.entries) seen[before.tag] = true;
    }
    if (!seen.empty()) {
      e.repeated = seen[e.tag];
      seen[e.tag] = true;
    }
    d.entries.push_back(e);
  }
  if (body.size() < want) {
    d.cut = true;
    return d;
  }
  d.next = file.u32(body.data() + want - tiff::kLinkSize);
  return d;
}

// The offsets of directories read so far. A chain written front to back
// rises, and those offsets go to a flat vector kept in order; only the
// offsets of a chain that turns back need a tree.
class Visited {
 public:
  // False when `offset` is there already.
  bool insert(uint32_t offset) {
    // Every offset in the tree lies below the last one of the vector.
    if (rising_.empty() || offset > rising_.back()) {
      rising_.push_back(offset);
      return true;
    }
    if (std::binary_search(rising_.begin(), rising_.end(), offset)) return false;
    return fallen_.insert(offset).second;
  }

 private:
  std::vector<uint32_t> rising_;
  std::set<uint32_t> fallen_;
};

// A link to a directory below a page, and what leads there.
struct SubLink {
  uint32_t target;
  uint16_t parentTag;
  uint32_t from;
  bool chained;  // the next link of a sub-directory, not a value of the page's tag
};

// Follows one chain of sub-directories from a value of the page's tag until
// it ends. Writers list every directory of a chain in SubIFDs as well as
// linking them, so a directory read before (by this page or another) ends
// the walk without a finding; a loop is a link back into the walk's own
// path, or to the page itself.
void walk_children(FileBytes &file, RawFile &raw, const RawDirectory &parent, SubLink link, Visited &seen,
                   uint32_t &taken) {
  Visited path;
  path.insert(parent.offset);
  while (taken < kMaxChildren) {
    if (link.target >= file.size()) {
      raw.subEnds.push_back({parent.page, link.parentTag, link.from, link.target, ChainEnd::OutsideFile, link.chained});
      return;
    }
    if (link.target < tiff::kHeaderSize) return;
    if (!path.insert(link.target)) {
      raw.subEnds.push_back({parent.page, link.parentTag, link.from, link.target, ChainEnd::Loop, link.chained});
      return;
    }
    if (!seen.insert(link.target)) return;
    ++taken;
    RawDirectory d = read_directory(file, link.target);
    d.page = parent.page;
    d.sub = true;
    d.parentTag = link.parentTag;
    link = {d.next, link.parentTag, d.offset, true};
    raw.subs.push_back(std::move(d));
    if (link.target == 0) return;
  }
}

// `seen` is the sub-directories' own: one that names a directory of the
// chain reads it once more as a sub-directory but never ends the chain.
void read_children(FileBytes &file, RawFile &raw, const RawDirectory &parent, Visited &seen) {
  uint32_t taken = 0;
  for (uint16_t tag : kChildTags) {
    if (const RawEntry *e = parent.find(tag)) {
      for (uint64_t v : entry_numbers(file, *e, kMaxChildren)) {
        walk_children(file, raw, parent, {static_cast<uint32_t>(v), tag, parent.offset, false}, seen, taken);
      }
    }
  }
}

}  // namespace

FileBytes::FileBytes(const std::string &path) {
  const auto open = [&path](uint32_t share) {
    return platform::file_open(path, platform::kAccessRead, share, platform::Disposition::OpenExisting,
                               platform::kAttrNormal);
  };
  file_ = open(platform::kShareRead);
  if (file_ == nullptr && platform::last_error() == platform::kErrorSharingViolation) {
    file_ = open(platform::kShareRead | platform::kShareWrite);
  }
  if (file_ == nullptr) return;
  const uint32_t end = platform::file_seek(file_, 0, platform::kSeekEnd);
  if (end == platform::kSeekFailed) return;
  size_ = end;
  ok_ = true;
}

FileBytes::FileBytes(const IOFns &io, const std::string &url) : ioTable_(io) {
  constexpr int32_t kFromEnd = 2;
  ioHandle_ = ioTable_.open(url.c_str(), 0, 0, nullptr, 0);
  if (ioHandle_ <= 0) return;
  io_ = &ioTable_;
  const int32_t end = ioTable_.seek(ioHandle_, 0, kFromEnd);
  if (end < 0) return;
  size_ = static_cast<uint32_t>(end);
  ok_ = true;
}

FileBytes::~FileBytes() {
  if (io_ != nullptr) io_->close(ioHandle_);
  if (file_ != nullptr) platform::file_close(file_);
}

uint64_t FileBytes::read_through(uint64_t offset, uint64_t n, uint8_t *out) {
  uint64_t got = 0;
  if (io_ != nullptr) {
    constexpr int32_t kFromStart = 0;
    if (io_->seek(ioHandle_, static_cast<int32_t>(offset), kFromStart) == static_cast<int32_t>(offset)) {
      while (got < n) {
        const int32_t r = io_->read(ioHandle_, out + got, static_cast<uint32_t>(n - got));
        if (r <= 0) break;
        got += static_cast<uint64_t>(r);
      }
    }
    return got;
  }
  if (platform::file_seek(file_, static_cast<int32_t>(offset), platform::kSeekBegin) == offset) {
    while (got < n) {
      uint32_t part = 0;
      if (!platform::file_read(file_, out + got, static_cast<uint32_t>(n - got), &part) || part == 0) break;
      got += part;
    }
  }
  return got;
}

const std::vector<uint8_t> &FileBytes::block(uint64_t index) {
  constexpr size_t kBlocksKept = 256;
  if (auto found = blocks_.find(index); found != blocks_.end()) return found->second;
  if (order_.size() == kBlocksKept) {
    blocks_.erase(order_.front());
    order_.pop_front();
  }
  const uint64_t offset = index * kBlockSize;
  order_.push_back(index);
  std::vector<uint8_t> &b = blocks_[index];
  b.resize(static_cast<size_t>(std::min(kBlockSize, size_ - offset)));
  b.resize(static_cast<size_t>(read_through(offset, b.size(), b.data())));
  return b;
}

std::vector<uint8_t> FileBytes::read(uint64_t offset, uint64_t n) {
  if (!ok_ || offset >= size_) return {};
  std::vector<uint8_t> out(static_cast<size_t>(std::min(n, size_ - offset)));
  out.resize(static_cast<size_t>(read_to(offset, out.size(), out.data())));
  return out;
}

uint64_t FileBytes::read_to(uint64_t offset, uint64_t n, uint8_t *out) {
  if (!ok_ || offset >= size_) return 0;
  const uint64_t take = std::min(n, size_ - offset);
  // A large read (a strip, a long array) goes to the file at once, and so
  // does every read of a file the service keeps (mapped).
  if (take > 2 * kBlockSize || (file_ != nullptr && platform::file_keeps_contents(file_))) {
    return read_through(offset, take, out);
  }
  uint64_t got = 0;
  for (uint64_t at = offset; at < offset + take;) {
    const std::vector<uint8_t> &b = block(at / kBlockSize);
    const uint64_t from = at % kBlockSize;
    if (from >= b.size()) break;  // the file is shorter than it said
    const uint64_t part = std::min<uint64_t>(b.size() - from, offset + take - at);
    std::copy(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + part),
              out + got);
    got += part;
    at += part;
  }
  return got;
}

uint16_t FileBytes::u16(const uint8_t *p) const { return load16(p, bigEndian_); }

uint32_t FileBytes::u32(const uint8_t *p) const { return load32(p, bigEndian_); }

uint64_t RawDirectory::end() const {
  return cut ? uint64_t{offset} + tiff::kEntryCountSize + entries.size() * tiff::kEntrySize
             : uint64_t{offset} + tiff::directory_size(declared);
}

const RawEntry *RawDirectory::find(uint16_t tag) const {
  for (const RawEntry &e : entries) {
    if (e.tag == tag) return &e;
  }
  return nullptr;
}

HeaderKind header_kind(FileBytes &file) {
  std::vector<uint8_t> h = file.read(0, tiff::kHeaderSize);
  if (h.size() < 4) return HeaderKind::NotTiff;
  const uint16_t mark = static_cast<uint16_t>(h[0] << 8 | h[1]);
  if (mark != tiff::kByteOrderIntel && mark != tiff::kByteOrderMotorola) return HeaderKind::NotTiff;
  file.set_big_endian(mark == tiff::kByteOrderMotorola);
  const uint16_t version = file.u16(h.data() + 2);
  if (version == tiff::kVersionBigTiff) return HeaderKind::BigTiff;
  if (version != tiff::kVersion || h.size() < tiff::kHeaderSize) return HeaderKind::NotTiff;
  return HeaderKind::Tiff;
}

RawFile read_structure(FileBytes &file, int32_t throughPage) {
  RawFile raw;
  raw.size = file.size();
  if (header_kind(file) != HeaderKind::Tiff) return raw;
  raw.bigEndian = file.big_endian();
  uint8_t h[tiff::kHeaderSize];
  file.read_to(0, tiff::kHeaderSize, h);
  raw.version = file.u16(h + 2);
  raw.firstIfd = file.u32(h + tiff::kFirstIfdField);
  Visited seen, seenBelow;
  uint32_t link = raw.firstIfd;
  while (link != 0 && raw.pages.size() < static_cast<size_t>(std::max(throughPage, 0))) {
    if (link >= raw.size) {
      raw.end = ChainEnd::OutsideFile;
      raw.endLink = link;
      return raw;
    }
    if (!seen.insert(link)) {
      raw.end = ChainEnd::Loop;
      raw.endLink = link;
      return raw;
    }
    RawDirectory d = read_directory(file, link);
    d.page = static_cast<int>(raw.pages.size()) + 1;
    read_children(file, raw, d, seenBelow);
    const bool cut = d.cut;
    link = d.next;
    raw.pages.push_back(std::move(d));
    if (cut) {
      raw.end = ChainEnd::Cut;
      return raw;
    }
  }
  return raw;
}

std::vector<uint8_t> entry_bytes(FileBytes &file, const RawEntry &entry, uint64_t limit) {
  const uint64_t want = std::min(entry.size, limit);
  if (entry.inlineValue()) {
    // The field as it stands in the file, the values left-justified in it:
    // its bytes back in the file's order.
    uint8_t field[4];
    for (int i = 0; i < 4; ++i) {
      const int shift = file.big_endian() ? 8 * (3 - i) : 8 * i;
      field[i] = static_cast<uint8_t>(entry.field >> shift);
    }
    return std::vector<uint8_t>(field, field + want);
  }
  return file.read(entry.field, want);
}

std::vector<uint64_t> entry_numbers(FileBytes &file, const RawEntry &entry, uint32_t limit) {
  const uint32_t size = tiff::type_size(entry.type);
  const bool integer = entry.type == tiff::kTypeByte || entry.type == tiff::kTypeShort ||
                       entry.type == tiff::kTypeLong || entry.type == tiff::kTypeIfd ||
                       entry.type == tiff::kTypeUndefined;
  if (!integer) return {};
  std::vector<uint8_t> bytes = entry_bytes(file, entry, uint64_t{limit} * size);
  std::vector<uint64_t> out;
  out.reserve(bytes.size() / size);
  for (size_t i = 0; i + size <= bytes.size(); i += size) {
    const uint8_t *p = bytes.data() + i;
    out.push_back(size == 1 ? p[0] : size == 2 ? file.u16(p) : file.u32(p));
  }
  return out;
}

DataArrays data_arrays(FileBytes &file, const RawDirectory &dir) {
  DataArrays a;
  const RawEntry *offsets = dir.find(tiff::kTagTileOffsets);
  const RawEntry *counts = dir.find(tiff::kTagTileByteCounts);
  a.tiled = offsets != nullptr;
  if (!a.tiled) {
    offsets = dir.find(tiff::kTagStripOffsets);
    counts = dir.find(tiff::kTagStripByteCounts);
  }
  if (offsets == nullptr) return a;
  a.present = true;
  // An array cannot hold more values than the file has bytes.
  const uint32_t cap = static_cast<uint32_t>(std::min<uint64_t>(file.size(), UINT32_MAX));
  std::vector<uint64_t> at = entry_numbers(file, *offsets, std::min(offsets->count, cap));
  std::vector<uint64_t> bytes;
  if (counts != nullptr) bytes = entry_numbers(file, *counts, std::min(counts->count, cap));
  a.offsetCount = offsets->count;
  a.byteCountCount = counts != nullptr ? counts->count : 0;
  a.pieces.reserve(at.size());
  for (size_t i = 0; i < at.size(); ++i) a.pieces.push_back({at[i], i < bytes.size() ? bytes[i] : 0});
  return a;
}

}  // namespace zemtiff
