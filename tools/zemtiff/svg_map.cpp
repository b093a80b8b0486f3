#include "tools/zemtiff/svg_map.h"

#include <cinttypes>
#include <cstdio>
#include <iterator>

#include <utf8cpp/utf8.h>

namespace zemtiff {
namespace {

constexpr int kLabelWidth = 200;
constexpr int kBandLeft = 10;

// XML text: the markup characters escaped, and a file name's bytes that are
// not UTF-8 shown as '?' so that the picture stays well-formed.
std::string escaped(const std::string &raw) {
  std::string text;
  utf8::replace_invalid(raw.begin(), raw.end(), std::back_inserter(text), '?');
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c < 0x20 ? '?' : static_cast<char>(c);
    }
  }
  return out;
}

std::string rect(double x, double y, double w, double h, const char *fill) {
  char out[160];
  std::snprintf(out, sizeof out, "<rect x=\"%.3f\" y=\"%.3f\" width=\"%.3f\" height=\"%.3f\" fill=\"%s\"/>\n", x, y, w,
                h, fill);
  return out;
}

std::string text(int x, int y, const std::string &what) {
  return "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
         "\" font-family=\"monospace\" font-size=\"11\">" + escaped(what) + "</text>\n";
}

std::string band_label(const Region &r) {
  char out[96];
  std::snprintf(out, sizeof out, "%10" PRIu64 " %10" PRIu64 " bytes  ", r.start, r.size());
  return out + r.what;
}

}  // namespace

const char *kind_colour(RegionKind kind) {
  switch (kind) {
    case RegionKind::Header: return "#7f7f7f";
    case RegionKind::Directory: return "#1f77b4";
    case RegionKind::Values: return "#ff7f0e";
    case RegionKind::Data: return "#2ca02c";
    case RegionKind::Padding: return "#c7c7c7";
    case RegionKind::Zeros: return "#e8e8e8";
    case RegionKind::Dead: break;
  }
  return "#d62728";
}

std::string svg_map(const std::vector<Region> &map, uint64_t fileSize, const std::string &title) {
  const size_t bands = std::min(map.size(), kSvgMaxBands);
  const int height = kSvgBandTop + static_cast<int>(bands + 1) * kSvgBandHeight + 10;
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kSvgWidth) + "\" height=\"" +
                    std::to_string(height) + "\">\n";
  out += rect(0, 0, kSvgWidth, height, "#ffffff");
  out += text(kBandLeft, 20, title + " - " + std::to_string(fileSize) + " bytes");
  const double scale = fileSize > 0 ? static_cast<double>(kSvgWidth) / static_cast<double>(fileSize) : 0;
  // Overlapping regions of a damaged file draw in offset order: the later on top.
  for (const Region &r : map) {
    out += rect(static_cast<double>(r.start) * scale, kSvgBarTop, static_cast<double>(r.size()) * scale, kSvgBarHeight,
                kind_colour(r.kind));
  }
  for (size_t i = 0; i < bands; ++i) {
    const Region &r = map[i];
    const int y = kSvgBandTop + static_cast<int>(i) * kSvgBandHeight;
    out += rect(kBandLeft, y, kLabelWidth - 2 * kBandLeft, kSvgBandHeight - 2, kind_colour(r.kind));
    out += text(kLabelWidth, y + kSvgBandHeight - 4, band_label(r));
  }
  if (map.size() > bands) {
    out += text(kBandLeft, kSvgBandTop + static_cast<int>(bands) * kSvgBandHeight + 12,
                "... " + std::to_string(map.size() - bands) + " more regions");
  }
  return out + "</svg>\n";
}

}  // namespace zemtiff
