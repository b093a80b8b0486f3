// One page of a document copied into another as a host copies it: the
// source page opened raw, a new page opened in the destination to be its
// copy, the driver's tag copy (ZemTiffPageCopyTags: every tag with its values
// and every block its tags point at, sub-directories and old-style JPEG
// tables included), and the data handed from page read to page write as
// stored. The new page holds the source's tags and nothing else.
#pragma once

#include <cstdint>
#include <string>

#include "tools/zemtiff/document.h"

namespace zemtiff {

// Inserts page `number` of `from` as page `at` of `to`. Throws ToolError; a
// page whose blocks cannot be carried names the tag that points at them.
void copy_page(Document &from, int32_t number, Document &to, int32_t at);

// What to tell about a copy of `doc`'s page that failed with `code`: the
// tag whose block could not be carried, or "" for another failure.
std::string block_tag_note(Document &doc, int32_t code);

}  // namespace zemtiff
