// The file map drawn as an SVG picture: across the top, a bar of the whole
// file with each region at its place and to scale; below it a legend of the
// kinds with their totals, then one band per run of like regions in offset
// order, labelled. Colours by kind (zemtiff.1 lists them); dead space is red
// and says so. However many regions the file has, the picture draws a few
// thousand shapes at most.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zemtiff/regions.h"

namespace zemtiff {

// Geometry that readers of the picture (the tests among them) rely on.
inline constexpr int kSvgWidth = 1000;
inline constexpr int kSvgBarTop = 30;
inline constexpr int kSvgBarHeight = 40;
inline constexpr int kSvgLegendTop = 80;
inline constexpr int kSvgLegendRowHeight = 16;
inline constexpr int kSvgBandTop = 120;
inline constexpr int kSvgBandHeight = 16;
inline constexpr size_t kSvgMaxBands = 400;
// Past this many runs the bar is drawn pixel by pixel, each pixel in the
// kind that holds most of its bytes.
inline constexpr size_t kSvgMaxBarRuns = 2000;

// "#rrggbb" of a kind.
const char *kind_colour(RegionKind kind);

std::string svg_map(const std::vector<Region> &map, uint64_t fileSize, const std::string &title);

}  // namespace zemtiff
