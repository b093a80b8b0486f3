// A new document of some pages of another, made by the driver itself: the
// source is opened once, read-only, and the driver's page copy
// (ZemTiffDocCopyPages, the copy of the rewrite on close) writes each page
// named into a document made for it, with its tags, the blocks they point
// at and its data as stored, every directory after its data, no dead space.
// Nothing is copied beforehand and nothing is deleted afterwards: the
// source is read once and every output written once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zemtiff/document.h"
#include "tools/zemtiff/output_file.h"
#include "tools/zemtiff/progress.h"

namespace zemtiff {

// Pages of one source, each at most once, in the order wanted.
struct PageChoice {
  std::vector<int32_t> pages;
  bool damagedAllowed = false;  // --damaged: a damaged page goes across as the file holds it
  bool checked = false;         // refuse_damaged_pages has passed them already
};

// Writes `choice` of `source` into `out` (not yet put in place), a page at
// a time, each checked first as refuse_damaged_pages checks it (unless
// `checked`), advancing
// `progress` once per page. A page past the end of the chain throws the
// ToolError of a page that does not exist. Throws ToolError or HostError.
void copy_pages_into(Document &source, const PageChoice &choice, DocumentOutput &out, Progress &progress);

}  // namespace zemtiff
