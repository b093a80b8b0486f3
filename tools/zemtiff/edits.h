// The driver's in-place edits as the commands use them: runs of pages
// deleted and moved by relinking, and a document brought into a new order.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/zemtiff/document.h"

namespace zemtiff {

// Deletes `pages` (numbers of the document as it stands), run by run from
// the back, so that every number still names the page it named.
void delete_pages(Document &doc, std::vector<int32_t> pages);

// Moves `pages`, in the order given, so that they come right before the page
// numbered `dest` now (`dest` one past the last page: to the end).
void move_pages(Document &doc, const std::vector<int32_t> &pages, int32_t dest);

// Leaves the document holding `wanted` (numbers of the document as it
// stands, each at most once) in that order, and nothing else. Returns
// whether a page was deleted.
bool keep_pages(Document &doc, const std::vector<int32_t> &wanted);

// Adds a page and deletes it again: the driver rewrites a document on close
// only when pages were deleted from it.
void make_rewrite_due(Document &doc);

}  // namespace zemtiff
