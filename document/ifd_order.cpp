// The current IFD offsets in order. Appends, by far the most common change,
// cost nothing until the next lookup takes them in; edits report what they
// replaced, inserted or removed, so that a long document is never taken in
// again after one page changes.
#include "document/ifd_order.h"

#include <exception>
#include <vector>

#include "document/index.h"
#include "document/loop_guard.h"
#include "frame/tiff_doc.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

void release_ifd_order(IfdOrder *order) { delete order; }

IfdOrder &ifd_order(TiffDoc *doc) {
  if (!doc->ifdOrder) doc->ifdOrder = {new IfdOrder, release_ifd_order};
  return *doc->ifdOrder;
}

void mark_stale(TiffDoc *doc) {
  if (doc->ifdOrder) doc->ifdOrder->stale = true;
}

uint32_t entries_of(TiffDoc *doc) { return static_cast<uint32_t>(index_page_count(doc)); }

// Brings the order up to the offset array. False when it cannot be: the
// array holds more pages than the file can, or its values cannot be read.
bool take_in(TiffDoc *doc, IfdOrder &order) {
  const uint32_t entries = entries_of(doc);
  if (entries > index_capacity(doc)) return false;
  if (order.stale || entries < order.taken) {
    order.offsets.clear();
    order.taken = 0;
    order.stale = false;
  }
  if (entries == order.taken) return true;
  std::vector<uint32_t> more(entries - order.taken);
  if (ZemtTagGetValues(doc->ifdOffsets, order.taken + 1, ZEMT_TYPE_LONG, static_cast<uint32_t>(more.size()),
                       more.data()) != 0)
    return false;
  // Marked stale while the values go in, so that running out of memory
  // half-way leaves an order that is rebuilt rather than trusted.
  order.stale = true;
  // Chains mostly climb through the file: the end is the likely place.
  for (uint32_t offset : more) order.offsets.insert(order.offsets.end(), offset);
  order.taken = entries;
  order.stale = false;
  return true;
}

// The same answer the slow way, for when the order cannot be had.
uint32_t scan_above(TiffDoc *doc, uint32_t offset) {
  uint32_t nearest = 0;
  for (uint32_t k = entries_of(doc); k >= 1; --k) {
    const uint32_t ifd = tag_value(doc->ifdOffsets, k);
    if (ifd > offset && (nearest == 0 || ifd < nearest)) nearest = ifd;
  }
  return nearest;
}

void erase_one(std::multiset<uint32_t> &offsets, uint32_t value) {
  auto it = offsets.find(value);
  if (it != offsets.end()) offsets.erase(it);
}

// Runs a change on the order. Each change touches only the entries the
// order has taken in; those past `taken` are read from the array as it is
// by the next lookup.
template <typename Change>
void report(TiffDoc *doc, Change change) {
  if (!doc->ifdOrder || doc->ifdOrder->stale) return;
  IfdOrder &order = *doc->ifdOrder;
  try {
    order.stale = true;
    change(order);
    order.stale = false;
  } catch (const std::exception &) {
    // Left stale: rebuilt at the next lookup.
  }
}

}  // namespace

uint32_t index_ifd_above(TiffDoc *doc, uint32_t offset) {
  if (doc->ifdOffsets == nullptr) return 0;
  // An array longer than the file can hold describes no directories to keep
  // clear of; reading it all would take as long as the host's count says.
  if (index_exceeds_capacity(doc, tag_count(doc->ifdOffsets))) return 0;
  try {
    IfdOrder &order = ifd_order(doc);
    if (take_in(doc, order)) {
      auto above = order.offsets.upper_bound(offset);
      return above == order.offsets.end() ? 0 : *above;
    }
    order.stale = true;
  } catch (const std::exception &) {
    mark_stale(doc);
  }
  return scan_above(doc, offset);
}

void index_ifds_replaced(TiffDoc *doc, uint32_t first, const uint32_t *before, const uint32_t *after, uint32_t n) {
  report(doc, [&](IfdOrder &order) {
    for (uint32_t i = 0; i < n && first + i <= order.taken; ++i) {
      erase_one(order.offsets, before[i]);
      order.offsets.insert(after[i]);
    }
  });
}

void index_ifd_inserted(TiffDoc *doc, uint32_t at, uint32_t offset) {
  index_blocks_inserted(doc, at);
  report(doc, [&](IfdOrder &order) {
    if (at > order.taken) return;
    order.offsets.insert(offset);
    ++order.taken;
  });
}

void index_ifds_removed(TiffDoc *doc, uint32_t first, const uint32_t *values, uint32_t n) {
  index_blocks_removed(doc, first, n);
  report(doc, [&](IfdOrder &order) {
    uint32_t i = 0;
    for (; i < n && first + i <= order.taken; ++i) erase_one(order.offsets, values[i]);
    order.taken -= i;
  });
}

void index_ifds_rearranged(TiffDoc *doc) {
  index_blocks_rearranged(doc);
  mark_stale(doc);
}
