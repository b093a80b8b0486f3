#include "tools/zemtiff/regions.h"

#include <algorithm>

#include "support/tiff_vocabulary.h"
#include "tools/zemtiff/tag_names.h"

namespace zemtiff {
namespace {

std::string page_label(const RawDirectory &d) {
  return "page " + std::to_string(d.page) + (d.sub ? " sub-directory" : "");
}

void add(std::vector<Region> &out, uint64_t start, uint64_t end, uint64_t size, RegionKind kind, int page,
         std::string what) {
  end = std::min(end, size);
  if (start >= end) return;
  out.push_back({start, end, kind, page, std::move(what)});
}

std::string tag_label(uint16_t tag) {
  const char *name = tiff_tag_name(tag);
  return name ? name : "tag " + std::to_string(tag);
}

void add_directory(std::vector<Region> &out, FileBytes &file, const RawDirectory &d, uint64_t size) {
  const std::string label = page_label(d);
  add(out, d.offset, d.end(), size, RegionKind::Directory, d.page, label + " directory");
  for (const RawEntry &e : d.entries) {
    if (e.repeated || e.inlineValue()) continue;
    add(out, e.field, uint64_t{e.field} + e.size, size, RegionKind::Values, d.page, label + " " + tag_label(e.tag));
  }
  DataArrays arrays = data_arrays(file, d);
  const char *piece = arrays.tiled ? " tile " : " strip ";
  for (size_t i = 0; i < arrays.pieces.size(); ++i) {
    const DataPiece &p = arrays.pieces[i];
    add(out, p.offset, p.offset + p.bytes, size, RegionKind::Data, d.page, label + piece + std::to_string(i));
  }
}

Region gap(uint64_t start, uint64_t end) {
  if (is_alignment_gap(start, end)) return {start, end, RegionKind::Padding, 0, "padding"};
  return {start, end, RegionKind::Dead, 0, "dead"};
}

}  // namespace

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
  const uint64_t boundary = std::min(end & (~end + 1), kWidestAlignment);
  return end - start < boundary;
}

std::vector<Region> occupied_regions(FileBytes &file, const RawFile &raw) {
  std::vector<Region> out;
  add(out, 0, tiff::kHeaderSize, raw.size, RegionKind::Header, 0, "header");
  for (const RawDirectory &d : raw.pages) add_directory(out, file, d, raw.size);
  for (const RawDirectory &d : raw.subs) add_directory(out, file, d, raw.size);
  std::stable_sort(out.begin(), out.end(), [](const Region &a, const Region &b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  return out;
}

std::vector<Region> file_map(const std::vector<Region> &occupied, uint64_t fileSize) {
  std::vector<Region> out;
  uint64_t reached = 0;
  for (const Region &r : occupied) {
    if (r.start > reached) out.push_back(gap(reached, r.start));
    out.push_back(r);
    reached = std::max(reached, r.end);
  }
  if (fileSize > reached) out.push_back({reached, fileSize, RegionKind::Dead, 0, "dead"});
  return out;
}

void mark_zeros(std::vector<Region> &map, FileBytes &file) {
  constexpr uint64_t kPiece = 1 << 16;
  for (Region &r : map) {
    if (r.kind != RegionKind::Dead) continue;
    bool zeros = true;
    for (uint64_t at = r.start; zeros && at < r.end; at += kPiece) {
      const std::vector<uint8_t> bytes = file.read(at, std::min(kPiece, r.end - at));
      zeros = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
    }
    if (zeros) {
      r.kind = RegionKind::Zeros;
      r.what = "zeros";
    }
  }
}

uint64_t dead_bytes(const std::vector<Region> &occupied, uint64_t fileSize) {
  uint64_t dead = 0;
  for (const Region &r : file_map(occupied, fileSize)) {
    if (r.kind == RegionKind::Dead) dead += r.size();
  }
  return dead;
}

}  // namespace zemtiff
