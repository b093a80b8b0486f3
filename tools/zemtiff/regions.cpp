/*
 * Lists the byte ranges a file uses and works out the gaps between them. occupied_regions collects
 * the header, directories, value blocks and data pieces through add, which clips them to the file,
 * and sorts them. file_map walks that list once and depends on its order. mark_zeros then reads
 * the dead regions of such a map to find those holding only zeros, while dead_bytes adds up their
 * sizes without reading the file.
 */
#include "tools/zemtiff/regions.h"

#include <algorithm>

#include "support/tiff_vocabulary.h"
#include "tools/zemtiff/tag_names.h"

namespace zemtiff {
namespace {

// `like` gives the region's kind and what names it.
void add(std::vector<Region> &out, uint64_t start, uint64_t end, uint64_t size, Region like) {
  // In a file of 100 bytes, a range from 90 to 150 is kept as 90 to 100, and one from 120 to 150
  // becomes empty and is dropped.
  end = std::min(end, size);
  if (start >= end) return;
  like.start = start;
  like.end = end;
  out.push_back(like);
}

std::string tag_label(uint16_t tag) {
  const char *name = tiff_tag_name(tag);
  return name ? name : "tag " + std::to_string(tag);
}

void add_directory(std::vector<Region> &out, FileBytes &file, const RawDirectory &d, uint64_t size) {
  Region like;
  like.page = d.page;
  like.sub = d.sub;
  like.kind = RegionKind::Directory;
  add(out, d.offset, d.end(), size, like);
  like.kind = RegionKind::Values;
  for (const RawEntry &e : d.entries) {
    // Inline values already lie within the directory's own range, and a repeated entry does not
    // make its block count as used.
    if (e.repeated || e.inlineValue()) continue;
    like.tag = e.tag;
    add(out, e.field, uint64_t{e.field} + e.size, size, like);
  }
  // The same region serves as pattern for the data, which must not carry the last entry's tag.
  like.tag = 0;
  DataArrays arrays = data_arrays(file, d);
  like.kind = RegionKind::Data;
  like.tiled = arrays.tiled;
  for (size_t i = 0; i < arrays.pieces.size(); ++i) {
    const DataPiece &p = arrays.pieces[i];
    like.piece = static_cast<uint32_t>(i);
    add(out, p.offset, p.offset + p.bytes, size, like);
  }
}

Region gap(uint64_t start, uint64_t end) {
  Region r;
  r.start = start;
  r.end = end;
  r.kind = is_alignment_gap(start, end) ? RegionKind::Padding : RegionKind::Dead;
  return r;
}

}  // namespace

std::string Region::what() const {
  const std::string label = "page " + std::to_string(page) + (sub ? " sub-directory" : "");
  switch (kind) {
    case RegionKind::Header: return "header";
    case RegionKind::Directory: return label + " directory";
    case RegionKind::Values: return label + " " + tag_label(tag);
    case RegionKind::Data: return label + (tiled ? " tile " : " strip ") + std::to_string(piece);
    case RegionKind::Padding:
    case RegionKind::Dead:
    case RegionKind::Zeros: break;
  }
  return kind_name(kind);
}

const char *kind_name(RegionKind kind) {
  switch (kind) {
    case RegionKind::Header: return "header";
    case RegionKind::Directory: return "directory";
    case RegionKind::Values: return "values";
    case RegionKind::Data: return "data";
    case RegionKind::Padding: return "padding";
    case RegionKind::Zeros: return "zeros";
    case RegionKind::Dead: break;
  }
  return "dead";
}

bool is_alignment_gap(uint64_t start, uint64_t end) {
  if (start >= end) return false;
  // The expression keeps the lowest set bit of end. A gap from 105 to 112 has boundary 16 and 7
  // bytes, so it is padding; one from 100 to 106 has boundary 2 and 6 bytes, so it is not.
  const uint64_t boundary = std::min(end & (~end + 1), kWidestAlignment);
  return end - start < boundary;
}

std::vector<Region> occupied_regions(FileBytes &file, const RawFile &raw) {
  std::vector<Region> out;
  Region header;
  header.kind = RegionKind::Header;
  add(out, 0, tiff::kHeaderSize, raw.size, header);
  for (const RawDirectory &d : raw.pages) add_directory(out, file, d, raw.size);
  for (const RawDirectory &d : raw.subs) add_directory(out, file, d, raw.size);
  const auto before = [](const Region &a, const Region &b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  };
  // A writer that puts each page's blocks in order leaves nothing to sort.
  if (!std::is_sorted(out.begin(), out.end(), before)) std::stable_sort(out.begin(), out.end(), before);
  return out;
}

std::vector<Region> file_map(const std::vector<Region> &occupied, uint64_t fileSize) {
  std::vector<Region> out;
  uint64_t reached = 0;
  for (const Region &r : occupied) {
    if (r.start > reached) out.push_back(gap(reached, r.start));
    out.push_back(r);
    // The furthest end so far counts, not the latest one, as ranges may overlap: 0 to 50, 10 to 20
    // and 60 to 70 leave a single gap, 50 to 60.
    reached = std::max(reached, r.end);
  }
  if (fileSize > reached) {
    // No block follows the tail, so it is not tested for alignment and keeps the default kind,
    // Dead.
    Region dead;
    dead.start = reached;
    dead.end = fileSize;
    out.push_back(dead);
  }
  return out;
}

void mark_zeros(std::vector<Region> &map, FileBytes &file) {
  constexpr uint64_t kPiece = 1 << 16;
  for (Region &r : map) {
    if (r.kind != RegionKind::Dead) continue;
    bool zeros = true;
    // Reading 64 KiB at a time bounds the memory a large region takes, and the first nonzero byte
    // found ends the search.
    for (uint64_t at = r.start; zeros && at < r.end; at += kPiece) {
      const std::vector<uint8_t> bytes = file.read(at, std::min(kPiece, r.end - at));
      zeros = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
    }
    if (zeros) r.kind = RegionKind::Zeros;
  }
}

uint64_t dead_bytes(const std::vector<Region> &occupied, uint64_t fileSize) {
  uint64_t dead = 0;
  for (const Region &r : file_map(occupied, fileSize)) {
    // mark_zeros has not run on this map, so dead space full of zeros is counted too.
    if (r.kind == RegionKind::Dead) dead += r.size();
  }
  return dead;
}

}  // namespace zemtiff
