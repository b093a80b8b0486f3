// Overwriting with zeros what no page of a document uses any more: the
// pages a delete took out (property kPropWipe) or all dead space
// (ZemTiffDocWipe), for documents whose deleted pages must be gone, not
// only unlinked.
#pragma once

#include <cstdint>
#include <vector>

#include "document/page_extents.h"

struct TiffDoc;

// The ranges the pages whose directories lie at `ifds` used.
int32_t extents_of_pages(TiffDoc *doc, const std::vector<uint32_t> &ifds, std::vector<ByteRange> *out);

// Zeroes the parts of `candidates` that neither the header nor a page of
// the chain (as the index holds it, walked to its end) uses, then flushes
// the file. The number of bytes zeroed, or a code: a failure part way
// leaves some of them as they were, never a byte any page uses.
int32_t wipe_unused(TiffDoc *doc, std::vector<ByteRange> candidates);

// True when the handle's kPropWipe asks deletes to wipe.
bool wipe_requested(TiffDoc *doc);
