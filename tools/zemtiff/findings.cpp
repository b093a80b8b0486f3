/*
 * Turns the directories read from a TIFF file, and the regions its contents occupy, into a list of
 * findings about damaged structure. check_structure runs the checks in turn, and each appends to
 * one shared vector: how the page chain ends, then each page's entries, values and strips, then
 * the sub-directories, then overlaps between regions. The overlap checks rely on the regions being
 * sorted by start offset. The small helpers at the top only build texts, so that one kind of fault
 * reads the same for a page and for a sub-directory. At the end the list is sorted by page and
 * offset.
 */
#include "tools/zemtiff/findings.h"

#include <algorithm>

#include "tools/zemtiff/regions.h"
#include "tools/zemtiff/tag_names.h"

namespace zemtiff {
namespace {

std::string num(uint64_t v) { return std::to_string(v); }

std::string tag_text(uint16_t tag) {
  const char *name = tiff_tag_name(tag);
  return name ? std::string(name) + " (" + num(tag) + ")" : "tag " + num(tag);
}

// When all declared entries were read, the file ends inside the four link bytes, which the suffix
// tells. A directory whose count could not be read has 0 of 0 entries and gets the suffix too.
Finding cut_short(const RawDirectory &d, const std::string &name) {
  return {"directory_cut_short", d.page, d.offset,
          name + " declares " + num(d.declared) + " entries; the file ends after " + num(d.entries.size()) +
              " of them" + (d.entries.size() == d.declared ? " and before the link" : ""),
          true};
}

// `from` names the link: the header, a page's link, a sub-directory's.
Finding loop(int page, uint32_t target, const std::string &from) {
  return {"loop", page, target, from + " leads back to the directory at " + num(target), true};
}

Finding link_outside(int page, uint32_t target, const std::string &from, uint64_t size) {
  return {"link_outside_file", page, target,
          from + " leads to offset " + num(target) + ", past the end of the file (" + num(size) + " bytes)", true};
}

// A link that fails never became a page, so it belongs to the last page read, or to the header
// (page 0) when there is none.
void chain_end(const RawFile &raw, std::vector<Finding> &out) {
  const int last = static_cast<int>(raw.pages.size());
  const std::string from = last == 0 ? std::string("the header") : "the link of page " + num(last);
  switch (raw.end) {
    case ChainEnd::Zero: return;
    case ChainEnd::Loop: out.push_back(loop(last, raw.endLink, from)); return;
    case ChainEnd::OutsideFile: out.push_back(link_outside(last, raw.endLink, from, raw.size)); return;
    // read_structure stores the cut directory before it stops, so pages is not empty here and its
    // last one is the directory meant.
    case ChainEnd::Cut: out.push_back(cut_short(raw.pages.back(), "the directory")); return;
  }
}

// How a finding about a sub-directory names it.
std::string sub_name(uint16_t parentTag, uint32_t offset) {
  const char *name = tiff_tag_name(parentTag);
  return std::string("the ") + (name ? name : "sub") + " directory at " + num(offset);
}

// Where in a sub-directory an entry's finding lies; nothing for a page's own.
std::string within(const RawDirectory &d) { return d.sub ? "in " + sub_name(d.parentTag, d.offset) + ", " : ""; }

void sub_link_ends(const RawFile &raw, std::vector<Finding> &out) {
  for (const SubLinkEnd &e : raw.subEnds) {
    const std::string from = e.chained ? "the link of " + sub_name(e.parentTag, e.from)
                                       : "the " + tag_text(e.parentTag) + " entry of page " + num(e.page);
    // walk_children records only Loop and OutsideFile, so whatever is not a loop lies outside the
    // file.
    out.push_back(e.end == ChainEnd::Loop ? loop(e.page, e.target, from)
                                          : link_outside(e.page, e.target, from, raw.size));
  }
}

// Each repeated entry is reported, but disorder only once per directory. Tags 256, 258, 257, 259
// give one finding, at 257; in 256, 257, 256 the last is a repeat and is not also called unsorted.
void entry_order(const RawDirectory &d, std::vector<Finding> &out) {
  bool unsortedSaid = false;
  for (size_t i = 0; i < d.entries.size(); ++i) {
    const RawEntry &e = d.entries[i];
    if (e.repeated) {
      out.push_back({"entry_twice", d.page, e.at,
                     within(d) + tag_text(e.tag) + " appears more than once: readers take the first entry, not this one",
                     false});
    } else if (!unsortedSaid && i > 0 && e.tag < d.entries[i - 1].tag) {
      out.push_back({"entries_unsorted", d.page, e.at,
                     within(d) + tag_text(e.tag) + " follows " + tag_text(d.entries[i - 1].tag) +
                         ": entries are not in tag order",
                     false});
      unsortedSaid = true;
    }
  }
}

void values_inside(const RawDirectory &d, uint64_t size, std::vector<Finding> &out) {
  for (const RawEntry &e : d.entries) {
    // An inline entry's field holds the values themselves, not an offset, so it must not be tested
    // as one. The sum is made in 64 bits and cannot wrap. In a file of 1000 bytes, 10 bytes at 990
    // just fit; at 991 they are reported.
    if (e.repeated || e.inlineValue() || uint64_t{e.field} + e.size <= size) continue;
    out.push_back({"value_outside_file", d.page, e.at,
                   within(d) + "the values of " + tag_text(e.tag) + " (" + num(e.size) + " bytes at " + num(e.field) +
                       ") run past the end of the file (" + num(size) + " bytes)",
                   true});
  }
}

void data_inside(const RawDirectory &d, const DataArrays &a, uint64_t size, std::vector<Finding> &out) {
  const char *piece = a.tiled ? "tile " : "strip ";
  for (size_t i = 0; i < a.pieces.size(); ++i) {
    const DataPiece &p = a.pieces[i];
    // A piece without a byte count has 0 bytes, so it is reported only when its offset itself lies
    // past the end.
    if (p.offset + p.bytes <= size) continue;
    out.push_back({"strip_outside_file", d.page, p.offset,
                   piece + num(i) + " (" + num(p.bytes) + " bytes at " + num(p.offset) +
                       ") runs past the end of the file (" + num(size) + " bytes)",
                   true});
  }
  // These are the counts the entries declare, not the number of values that could be read. A
  // missing byte count entry counts as 0 values and so is reported against any offsets.
  if (a.present && a.offsetCount != a.byteCountCount) {
    const char *what = a.tiled ? "TileOffsets has " : "StripOffsets has ";
    const char *counts = a.tiled ? " TileByteCounts has " : " StripByteCounts has ";
    out.push_back({"strip_arrays_differ", d.page, d.offset,
                   what + num(a.offsetCount) + " values," + counts + num(a.byteCountCount), false});
  }
}

// The data and value regions, in offset order, with for each the one among
// it and those before it that reaches furthest: a directory lies inside a
// region exactly when that furthest one of the regions starting at or
// before it passes its offset. A file of many pages is then checked in
// time proportional to its regions, not their product.
struct Spans {
  std::vector<const Region *> regions;
  std::vector<const Region *> furthest;
  // Keeps pointers into `all`, which must outlive this object and not be resized. With regions
  // 100-500, 200-300 and 400-450, `furthest` is the first one throughout.
  explicit Spans(const std::vector<Region> &all) {
    regions.reserve(all.size());
    furthest.reserve(all.size());
    for (const Region &r : all) {
      if (r.kind != RegionKind::Data && r.kind != RegionKind::Values) continue;
      furthest.push_back(furthest.empty() || r.end > furthest.back()->end ? &r : furthest.back());
      regions.push_back(&r);
    }
  }
  // The first region starting after `at`.
  size_t after(uint64_t at) const {
    // A region starting exactly at `at` counts as before it, so that holding() can find it.
    return std::upper_bound(regions.begin(), regions.end(), at,
                            [](uint64_t v, const Region *r) { return v < r->start; }) -
           regions.begin();
  }
  // The region holding `at`, which lies before region `next` = after(at).
  const Region *holding(uint64_t at, size_t next) const {
    // Ends are exclusive: a region that ends at `at` does not hold it. For 350 in the example
    // above, after() gives 2 and furthest[1], 100-500, is the holder.
    return next > 0 && furthest[next - 1]->end > at ? furthest[next - 1] : nullptr;
  }
};

// Directories against data: a link that lands inside another page's data,
// else strip data written over a directory.
void directories_against_data(const RawFile &raw, const std::vector<Region> &regions, std::vector<Finding> &out) {
  const Spans spans(regions);
  for (const RawDirectory &d : raw.pages) {
    const size_t next = spans.after(d.offset);
    if (const Region *r = spans.holding(d.offset, next)) {
      out.push_back({"link_into_data", d.page, d.offset,
                     "the link to page " + num(d.page) + " leads into " + r->what() + " (" + num(r->start) + " to " +
                         num(r->end) + ")",
                     true});
      // The directory was read out of data, so overlaps with its supposed extent would only repeat
      // this finding.
      continue;
    }
    // Starts at the first region after the directory's offset; earlier ones were ruled out by
    // holding(). A directory of 10 entries at 1000 ends at 1126, so a strip starting at 1100
    // overlaps it and one at 1126 does not.
    for (size_t i = next; i < spans.regions.size() && spans.regions[i]->start < d.end(); ++i) {
      const Region &r = *spans.regions[i];
      if (r.kind != RegionKind::Data) continue;
      out.push_back({"strip_overlaps_directory", r.page, r.start,
                     r.what() + " (" + num(r.start) + " to " + num(r.end) + ") overlaps the directory of page " +
                         num(d.page) + " at " + num(d.offset),
                     false});
    }
  }
}

// Compares each region only with the furthest reaching one before it, so it gives at most one
// finding per region in a single pass. With 100-500, 200-300 and 250-600, the second and third are
// both reported against the first, and then the third becomes the reach.
void data_against_data(const std::vector<Region> &regions, std::vector<Finding> &out) {
  const Region *reach = nullptr;  // the data region reaching furthest so far
  for (const Region &r : regions) {
    if (r.kind != RegionKind::Data) continue;
    if (reach != nullptr && r.start < reach->end) {
      out.push_back({"strips_overlap", r.page, r.start,
                     r.what() + " (" + num(r.start) + " to " + num(r.end) + ") overlaps " + reach->what() + " (" +
                         num(reach->start) + " to " + num(reach->end) + ")",
                     false});
    }
    if (reach == nullptr || r.end > reach->end) reach = &r;
  }
}

}  // namespace

// `file` must be the one `raw` was read from, with its byte order set, since data_arrays decodes
// the strip arrays from it again.
std::vector<Finding> check_structure(FileBytes &file, const RawFile &raw, const std::vector<Region> &regions) {
  std::vector<Finding> out;
  chain_end(raw, out);
  for (const RawDirectory &d : raw.pages) {
    entry_order(d, out);
    values_inside(d, raw.size, out);
    data_inside(d, data_arrays(file, d), raw.size, out);
  }
  sub_link_ends(raw, out);
  for (const RawDirectory &d : raw.subs) {
    // A cut page is reported by chain_end, but a cut sub-directory ends its walk without an entry
    // in subEnds, so it is reported here.
    if (d.cut) out.push_back(cut_short(d, sub_name(d.parentTag, d.offset)));
    entry_order(d, out);
    values_inside(d, raw.size, out);
  }
  directories_against_data(raw, regions, out);
  data_against_data(regions, out);
  // Page 0, the header, comes first. Equal keys keep the order of the checks above, so a directory
  // cut short precedes a strip count mismatch at the same offset.
  std::stable_sort(out.begin(), out.end(), [](const Finding &a, const Finding &b) {
    return a.page != b.page ? a.page < b.page : a.offset < b.offset;
  });
  return out;
}

}  // namespace zemtiff
