/*
 * Walks the directory chain of a TIFF held in memory and flattens it into one string, so that two
 * files can be compared by what a reader would take from them. ReadChain checks the header,
 * settles the byte order and follows the links, with read_directory parsing each stop. ReaderView
 * runs that walk, then appends each directory's bytes, out-of-line values and strips or tiles. The
 * byte order is passed down as `big`, and nothing is kept between calls.
 */
#include "mutation/raw_chain.h"

#include <algorithm>
#include <set>

#include "support/tiff_vocabulary.h"

namespace mutation {
namespace {

// A reader that meets more than this gives up, as the tool's and libtiff's do.
constexpr size_t kMaxDirectories = 4096;
// Bytes of one value block or one strip a view takes in, and of all strips.
constexpr uint64_t kMaxBlock = 1 << 20;
// A number of strips or tiles per directory, not of bytes: 16384, each cut to kMaxBlock on its
// own.
constexpr uint64_t kMaxPieces = 1 << 14;

// The sum is 64-bit, so a 32-bit offset taken from the file plus a short length cannot wrap round
// and pass.
bool holds(const std::vector<uint8_t> &file, uint64_t at, uint64_t n) { return at + n <= file.size(); }

// The bytes of [at, at + n) that lie in the file.
std::string bytes_of(const std::vector<uint8_t> &file, uint64_t at, uint64_t n) {
  if (at >= file.size()) return {};
  // Clipped at both ends: 50 bytes asked at 90 of a 100-byte file give 10.
  const uint64_t end = std::min<uint64_t>(file.size(), at + std::min(n, kMaxBlock));
  return std::string(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(end));
}

// On a cut, `entries` keeps the whole entries read so far and may be shorter than `declared`.
// `linkAt` stays 0 if the cut came before the link was reached.
RawDirectory read_directory(const std::vector<uint8_t> &file, uint32_t offset, bool big) {
  RawDirectory d;
  d.offset = offset;
  if (!holds(file, offset, 2)) {
    d.cut = true;
    return d;
  }
  d.declared = Get16(file, offset, big);
  for (uint32_t k = 0; k < d.declared; ++k) {
    const uint64_t at = uint64_t{offset} + 2 + 12ull * k;
    if (!holds(file, at, 12)) {
      d.cut = true;
      return d;
    }
    RawEntry e;
    e.at = static_cast<uint32_t>(at);
    e.tag = Get16(file, at, big);
    e.type = Get16(file, at + 2, big);
    e.count = Get32(file, at + 4, big);
    e.field = Get32(file, at + 8, big);
    d.entries.push_back(e);
  }
  // The link follows the declared entries: a directory at 8 with 3 entries has it at 8 + 2 + 36 =
  // 46.
  const uint64_t linkAt = uint64_t{offset} + 2 + 12ull * d.declared;
  d.linkAt = static_cast<uint32_t>(linkAt);
  if (!holds(file, linkAt, 4)) {
    d.cut = true;
    return d;
  }
  d.link = Get32(file, linkAt, big);
  return d;
}

const RawEntry *first_of(const RawDirectory &d, uint16_t tag) {
  for (const RawEntry &e : d.entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

// The integer values of an entry, as far as the file holds them.
std::vector<uint32_t> numbers(const std::vector<uint8_t> &file, const RawEntry &e, bool big, uint64_t limit) {
  const uint32_t size = tiff::type_size(e.type);
  if (e.type != tiff::kTypeShort && e.type != tiff::kTypeLong && e.type != tiff::kTypeByte) return {};
  const uint64_t n = std::min<uint64_t>(e.count, limit);
  std::vector<uint32_t> out;
  // Values of four bytes or fewer lie in the entry's own field, 8 bytes in: two SHORTs are inline,
  // three are at the offset in `field`.
  const uint64_t base = e.size() <= 4 ? uint64_t{e.at} + 8 : e.field;
  // Asks whether the end of value i is still in the file, so a truncated array yields its leading
  // whole values.
  for (uint64_t i = 0; i < n && holds(file, base + (i + 1) * size, 0); ++i) {
    const uint64_t at = base + i * size;
    out.push_back(size == 1 ? file[at] : size == 2 ? Get16(file, at, big) : Get32(file, at, big));
  }
  return out;
}

void view_pieces(const std::vector<uint8_t> &file, const RawDirectory &d, bool big, std::string &out) {
  const RawEntry *offsets = first_of(d, tiff::kTagTileOffsets);
  const RawEntry *counts = first_of(d, tiff::kTagTileByteCounts);
  // Tile offsets win over strips. If their byte counts are missing, nothing is added, and strips
  // are not tried.
  if (offsets == nullptr) {
    offsets = first_of(d, tiff::kTagStripOffsets);
    counts = first_of(d, tiff::kTagStripByteCounts);
  }
  if (offsets == nullptr || counts == nullptr) return;
  const std::vector<uint32_t> at = numbers(file, *offsets, big, kMaxPieces);
  const std::vector<uint32_t> bytes = numbers(file, *counts, big, kMaxPieces);
  for (size_t i = 0; i < std::min(at.size(), bytes.size()); ++i) out += "|piece:" + bytes_of(file, at[i], bytes[i]);
}

}  // namespace

// Widened before multiplying: 0x40000000 LONGs are 2^32 bytes, which in 32 bits would become 0 and
// pass for inline values.
uint64_t RawEntry::size() const { return uint64_t{tiff::type_size(type)} * count; }

uint16_t Get16(const std::vector<uint8_t> &file, uint64_t at, bool big) {
  if (!holds(file, at, 2)) return 0;
  return big ? static_cast<uint16_t>(file[at] << 8 | file[at + 1]) : static_cast<uint16_t>(file[at + 1] << 8 | file[at]);
}

uint32_t Get32(const std::vector<uint8_t> &file, uint64_t at, bool big) {
  if (!holds(file, at, 4)) return 0;
  return big ? uint32_t{Get16(file, at, true)} << 16 | Get16(file, at + 2, true)
             : uint32_t{Get16(file, at + 2, false)} << 16 | Get16(file, at, false);
}

void Put16(std::vector<uint8_t> &file, uint64_t at, uint16_t value, bool big) {
  if (!holds(file, at, 2)) return;
  file[at + (big ? 0 : 1)] = static_cast<uint8_t>(value >> 8);
  file[at + (big ? 1 : 0)] = static_cast<uint8_t>(value);
}

void Put32(std::vector<uint8_t> &file, uint64_t at, uint32_t value, bool big) {
  // Checked for all four bytes first, so a value that straddles the end is dropped whole, not half
  // written.
  if (!holds(file, at, 4)) return;
  Put16(file, at + (big ? 0 : 2), static_cast<uint16_t>(value >> 16), big);
  Put16(file, at + (big ? 2 : 0), static_cast<uint16_t>(value), big);
}

// Without a valid header `tiff` stays false and `end` keeps its default Zero, so callers must test
// `tiff` first.
RawChain ReadChain(const std::vector<uint8_t> &file) {
  RawChain chain;
  if (file.size() < tiff::kHeaderSize) return chain;
  const bool ii = file[0] == 'I' && file[1] == 'I', mm = file[0] == 'M' && file[1] == 'M';
  chain.big = mm;
  if ((!ii && !mm) || Get16(file, 2, chain.big) != tiff::kVersion) return chain;
  chain.tiff = true;
  chain.firstIfd = Get32(file, tiff::kFirstIfdField, chain.big);
  std::set<uint32_t> seen;
  for (uint32_t link = chain.firstIfd; link != 0;) {
    if (link < tiff::kHeaderSize || link >= file.size()) {
      chain.end = ChainEnd::Outside;
      return chain;
    }
    // Directories at 8, then 200, then 8 again give two pages and Loop.
    if (!seen.insert(link).second) {
      chain.end = ChainEnd::Loop;
      return chain;
    }
    if (chain.pages.size() == kMaxDirectories) {
      chain.end = ChainEnd::Bound;
      return chain;
    }
    // Stored before the cut test, so a cut directory is still the last page.
    chain.pages.push_back(read_directory(file, link, chain.big));
    if (chain.pages.back().cut) {
      chain.end = ChainEnd::Cut;
      return chain;
    }
    link = chain.pages.back().link;
  }
  return chain;
}

std::string ReaderView(const std::vector<uint8_t> &file) {
  const RawChain chain = ReadChain(file);
  if (!chain.tiff) return "not a TIFF file";
  std::string out = "first:" + std::to_string(chain.firstIfd) + "|end:" + std::to_string(static_cast<int>(chain.end));
  for (const RawDirectory &d : chain.pages) {
    // At most 2 + 12 * 65535 = 786422 bytes, below kMaxBlock, so a directory is never shortened by
    // the cap. The link lies beyond these bytes and is added apart.
    out += "|dir:" + bytes_of(file, d.offset, 2 + 12ull * d.entries.size()) + "|link:" + std::to_string(d.link);
    std::set<uint16_t> taken;
    for (const RawEntry &e : d.entries) {
      // Readers take the first entry of a tag; the values of a later one are nobody's.
      if (!taken.insert(e.tag).second || e.size() <= 4) continue;
      out += "|values:" + bytes_of(file, e.field, e.size());
    }
    view_pieces(file, d, chain.big, out);
  }
  return out;
}

}  // namespace mutation
