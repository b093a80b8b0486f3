/*
 * Turns a list of file regions into the text of one SVG document. svg_map first folds the regions
 * into runs of one kind, then appends the bar, the legend and the list of bands from top to
 * bottom, and closes with a note on the runs the list had no room for. The bar and the bands are
 * drawn from the runs, while the legend adds up the regions themselves. A run keeps indexes into
 * the map instead of copies, so the helpers that label runs need the same map the runs were made
 * from. Text of every kind passes through one escaping step on its way out.
 */
#include "tools/zemtiff/svg_map.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <iterator>

#include <utf8cpp/utf8.h>

namespace zemtiff {
namespace {

constexpr int kLabelWidth = 200;
constexpr int kBandLeft = 10;
// Four columns of 245 from x 10 end at 990, inside the width of 1000. Two rows, thus eight kinds,
// fit above the bands: a third row would start at y 112 and its swatch would reach 124, past
// kSvgBandTop at 120.
constexpr int kLegendColumns = 4;
constexpr int kLegendColumnWidth = 245;
constexpr int kLegendSwatch = 12;
constexpr size_t kKindCount = std::size(kRegionKinds);

using KindTotals = std::array<uint64_t, kKindCount>;

// Arrays indexed by this are read back through kRegionKinds, so the enumerators must count from 0
// in the same order as that list.
size_t kind_index(RegionKind kind) { return static_cast<size_t>(kind); }

// Neighbours of one kind that touch or overlap, drawn and listed as one:
// the regions map[first] to map[last].
struct Run {
  uint64_t start = 0;
  uint64_t end = 0;
  RegionKind kind = RegionKind::Dead;
  size_t first = 0;
  size_t last = 0;
  uint64_t size() const { return end - start; }
  // Holds because a run takes in only consecutive entries of the map.
  size_t regions() const { return last - first + 1; }
};

// Needs the map sorted by start, as each region is compared with the latest run alone. Data at
// 100-200 and 200-260 become one run 100-260; Data starting at 261 opens a new one, and so does
// any region of another kind.
std::vector<Run> like_runs(const std::vector<Region> &map) {
  std::vector<Run> runs;
  for (size_t i = 0; i < map.size(); ++i) {
    const Region &r = map[i];
    if (!runs.empty() && runs.back().kind == r.kind && r.start <= runs.back().end) {
      // A region may lie inside the run: after 100-300, one at 150-200 must not pull the end back
      // to 200.
      runs.back().end = std::max(runs.back().end, r.end);
      runs.back().last = i;
      continue;
    }
    runs.push_back({r.start, r.end, r.kind, i, i});
  }
  return runs;
}

// XML text: the markup characters escaped, and a file name's bytes that are
// not UTF-8 shown as '?' so that the picture stays well-formed.
std::string escaped(const std::string &raw) {
  std::string text;
  utf8::replace_invalid(raw.begin(), raw.end(), std::back_inserter(text), '?');
  std::string out;
  // The byte must be unsigned: as a negative char, each byte of a multi-byte UTF-8 character would
  // count as below 0x20 and turn into '?'.
  for (unsigned char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      // XML 1.0 allows hardly any control characters, even escaped; tabs and line breaks are
      // replaced along with them.
      default: out += c < 0x20 ? '?' : static_cast<char>(c);
    }
  }
  return out;
}

std::string rect(double x, double y, double w, double h, RegionKind kind) {
  char out[192];
  std::snprintf(out, sizeof out,
                "<rect class=\"%s\" x=\"%.3f\" y=\"%.3f\" width=\"%.3f\" height=\"%.3f\" fill=\"%s\"/>\n",
                kind_name(kind), x, y, w, h, kind_colour(kind));
  return out;
}

std::string text(int x, int y, const std::string &what) {
  return "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
         "\" font-family=\"monospace\" font-size=\"11\">" + escaped(what) + "</text>\n";
}

// Each pixel of the bar in the kind that holds most of its bytes.
std::vector<RegionKind> pixel_kinds(const std::vector<Run> &runs, double scale) {
  // One slot per pixel and kind, filled with the width of the pixel that runs of this kind cover.
  // A run from 2.25 to 4.5 adds 0.75 to pixel 2, 1 to pixel 3 and 0.5 to pixel 4.
  std::vector<std::array<double, kKindCount>> weight(kSvgWidth);
  for (const Run &run : runs) {
    const double left = static_cast<double>(run.start) * scale, right = static_cast<double>(run.end) * scale;
    for (int x = static_cast<int>(left); x < kSvgWidth && x < right; ++x) {
      weight[x][kind_index(run.kind)] += std::min(right, x + 1.0) - std::max(left, static_cast<double>(x));
    }
  }
  std::vector<RegionKind> kinds;
  // On a tie max_element takes the first, so the kind listed earlier in kRegionKinds wins.
  for (const auto &w : weight) kinds.push_back(kRegionKinds[std::max_element(w.begin(), w.end()) - w.begin()]);
  return kinds;
}

// Overlapping regions of a damaged file draw in offset order: the later on
// top. Too many runs to draw each, and the bar goes pixel by pixel.
std::string bar(const std::vector<Run> &runs, double scale) {
  std::string out = "<g id=\"bar\">\n";
  if (runs.size() <= kSvgMaxBarRuns) {
    for (const Run &run : runs) {
      out += rect(static_cast<double>(run.start) * scale, kSvgBarTop, static_cast<double>(run.size()) * scale,
                  kSvgBarHeight, run.kind);
    }
    return out + "</g>\n";
  }
  const std::vector<RegionKind> kinds = pixel_kinds(runs, scale);
  // Equal neighbours share one rectangle, so this branch draws at most kSvgWidth of them.
  for (size_t x = 0; x < kinds.size();) {
    size_t to = x + 1;
    while (to < kinds.size() && kinds[to] == kinds[x]) ++to;
    out += rect(static_cast<double>(x), kSvgBarTop, static_cast<double>(to - x), kSvgBarHeight, kinds[x]);
    x = to;
  }
  return out + "</g>\n";
}

std::string legend(const std::vector<Region> &map) {
  KindTotals totals{};
  // Sums regions, not runs, so bytes where two regions overlap count once for each of them.
  for (const Region &r : map) totals[kind_index(r.kind)] += r.size();
  std::string out = "<g id=\"legend\">\n";
  for (size_t i = 0; i < kKindCount; ++i) {
    const int x = kBandLeft + static_cast<int>(i % kLegendColumns) * kLegendColumnWidth;
    const int y = kSvgLegendTop + static_cast<int>(i / kLegendColumns) * kSvgLegendRowHeight;
    out += rect(x, y, kLegendSwatch, kLegendSwatch, kRegionKinds[i]);
    out += text(x + kLegendSwatch + 4, y + kLegendSwatch - 2,
                std::string(kind_name(kRegionKinds[i])) + " " + std::to_string(totals[i]) + " bytes");
  }
  return out + "</g>\n";
}

std::string band_label(const Run &run, const std::vector<Region> &map) {
  // Two 64-bit numbers of up to 20 digits, the words between them and the final zero take 50
  // characters at most.
  char out[64];
  std::snprintf(out, sizeof out, "%10" PRIu64 " %10" PRIu64 " bytes  ", run.start, run.size());
  std::string label = out + map[run.first].what();
  if (run.regions() > 1) {
    label += " to ";
    label += map[run.last].what();
    label += ", " + std::to_string(run.regions()) + " regions";
  }
  return label;
}

// What the cut list leaves out, so that nothing is lost without a word.
std::string left_out(const std::vector<Run> &runs, const std::vector<Region> &map, int y) {
  // Needs more than kSvgMaxBands runs, which svg_map checks before it calls. The first run left
  // out also gives the offset and the region index from which the note counts.
  const Run &first = runs[kSvgMaxBands];
  KindTotals bytes{};
  for (size_t i = kSvgMaxBands; i < runs.size(); ++i) bytes[kind_index(runs[i].kind)] += runs[i].size();
  std::string kinds;
  for (size_t i = 0; i < kKindCount; ++i) {
    if (bytes[i] == 0) continue;
    kinds += kinds.empty() ? "by kind: " : ", ";
    kinds += kind_name(kRegionKinds[i]);
    kinds += ' ';
    kinds += std::to_string(bytes[i]);
  }
  const std::string rows = "... " + std::to_string(runs.size() - kSvgMaxBands) + " more rows left out (" +
                           std::to_string(map.size() - first.first) + " regions from offset " +
                           std::to_string(first.start) + ")";
  return "<g id=\"left-out\">\n" + text(kBandLeft, y, rows) + text(kBandLeft, y + kSvgBandHeight, kinds + " bytes") +
         "</g>\n";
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
    // Dead leaves the switch for the red below, which also answers for a value outside the enum.
    // With no default label, compilers can warn when a new kind has no case.
    case RegionKind::Dead: break;
  }
  return "#d62728";
}

std::string svg_map(const std::vector<Region> &map, uint64_t fileSize, const std::string &title) {
  const std::vector<Run> runs = like_runs(map);
  const size_t bands = std::min(runs.size(), kSvgMaxBands);
  const int listEnd = kSvgBandTop + static_cast<int>(bands) * kSvgBandHeight;
  // Two rows are added for the note on what was left out. Three runs give 120 + 48 + 10 = 178; 450
  // runs give 120 + 6400 + 32 + 10 = 6562.
  const int height = listEnd + (runs.size() > bands ? 2 : 0) * kSvgBandHeight + 10;
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kSvgWidth) + "\" height=\"" +
                    std::to_string(height) + "\">\n";
  out += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(kSvgWidth) + "\" height=\"" + std::to_string(height) +
         "\" fill=\"#ffffff\"/>\n";
  out += text(kBandLeft, 20, title + " - " + std::to_string(fileSize) + " bytes");
  // Pixels per byte: in a file of 50,000 bytes it is 0.02, and a region of 5,000 bytes is 100
  // wide. An empty file gets 0 in place of a division by zero.
  const double scale = fileSize > 0 ? static_cast<double>(kSvgWidth) / static_cast<double>(fileSize) : 0;
  out += bar(runs, scale);
  out += legend(map);
  // Keeps the columns of the labels lined up.
  out += "<g id=\"list\" xml:space=\"preserve\">\n";
  for (size_t i = 0; i < bands; ++i) {
    const Run &run = runs[i];
    const int y = kSvgBandTop + static_cast<int>(i) * kSvgBandHeight;
    out += rect(kBandLeft, y, kLabelWidth - 2 * kBandLeft, kSvgBandHeight - 2, run.kind);
    // The y of SVG text is its baseline, hence 4 above the bottom of the row.
    out += text(kLabelWidth, y + kSvgBandHeight - 4, band_label(run, map));
  }
  out += "</g>\n";
  if (runs.size() > bands) out += left_out(runs, map, listEnd + 12);
  return out + "</svg>\n";
}

}  // namespace zemtiff
