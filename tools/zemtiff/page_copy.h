// One page of a document copied into another as a host copies it: the
// source page opened raw, a new page opened in the destination, every tag
// copied with its values (data the driver left in the file fetched with
// ZemTiffPageGetData), and the data handed from page read to page write as
// stored. The new page keeps the source's tags only; the driver places its
// pieces anew and settles what it settles on every page it writes.
#pragma once

#include <cstdint>

#include "tools/zemtiff/document.h"

namespace zemtiff {

// Inserts page `number` of `from` as page `at` of `to`. Throws ToolError,
// or HostError for a page that points at directories of its own (sub-IFDs,
// EXIF, GPS), which a copy of its own directory would leave dangling.
void copy_page(Document &from, int32_t number, Document &to, int32_t at);

// Throws as copy_page does for a page it would refuse, before anything is
// written: a command checks every page first.
void check_copyable(Document &from, int32_t number);

}  // namespace zemtiff
