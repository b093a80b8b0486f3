// zemtiff layout: the file in offset order, region by region, with totals;
// --svg draws the same map as a picture.
#include <cinttypes>
#include <cstdio>
#include <map>

#include "tools/zemtiff/commands.h"
#include "tools/zemtiff/opened_file.h"
#include "tools/zemtiff/output_file.h"
#include "tools/zemtiff/regions.h"
#include "tools/zemtiff/svg_map.h"

namespace zemtiff {
namespace {

void print_map(const std::vector<Region> &map, uint64_t size) {
  std::printf("%10s %10s %10s  %-9s  %s\n", "offset", "end", "bytes", "kind", "region");
  std::map<RegionKind, uint64_t> totals;
  for (const Region &r : map) {
    std::printf("%10" PRIu64 " %10" PRIu64 " %10" PRIu64 "  %-9s  %s\n", r.start, r.end, r.size(), kind_name(r.kind),
                r.what().c_str());
    totals[r.kind] += r.size();
  }
  std::printf("totals:");
  // Indexing the totals makes a zero entry for a kind the map does not hold, so each kind in
  // kRegionKinds is printed, in that order.
  for (RegionKind k : kRegionKinds) std::printf(" %s %" PRIu64 ",", kind_name(k), totals[k]);
  std::printf(" file %" PRIu64 " bytes\n", size);
}

}  // namespace

int run_layout(const DriverTable &driver, const Invocation &inv) {
  // Checked before the input is read, so a wrong name fails at once; OutputFile checks it again
  // when it settles its place.
  if (!inv.svg.empty()) refuse_same_file(inv.svg, inv.file);
  OpenedFile file(driver, inv.file, OpenedFile::Use::BytesAlone);
  const uint64_t size = file.raw().size;
  std::vector<Region> map = file_map(file.regions(), size);
  // Done before the two outputs part, so that the table and the picture show the same kinds.
  mark_zeros(map, file.bytes());
  if (inv.svg.empty()) {
    print_map(map, size);
    return 0;
  }
  const std::string picture = svg_map(map, size, inv.file);
  // The picture is complete in memory before the output is created, and a failure before commit()
  // discards the new file.
  OutputFile out(inv.svg, inv.file);
  out.write(picture.data(), picture.size());
  out.commit();
  return 0;
}

}  // namespace zemtiff
