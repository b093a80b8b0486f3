// Fresh copies of a run of directories, shared by page move and the commit
// of an edit batch.
#pragma once

#include <cstdint>

struct TiffDoc;

// Gives pages `first` to `last` fresh copies of their directories past the
// end of the file, linked in page order, the last copy leading to
// `following`; the index takes the copies in their places. Nothing the
// chain reaches changes: the caller makes the copies visible. 0, or the
// code, with the index as it was.
int32_t copy_directories_in_order(TiffDoc *doc, uint32_t first, uint32_t last, uint32_t following);
