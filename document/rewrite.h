// The rewrite on close. Document close decides when it is due and puts its
// result in place of the document; making the copy is page work (opening,
// reading, copying and writing pages), so the page layer defines it
// (page/recompress.cpp) and document close reaches it only through this
// declaration.
#pragma once

#include <cstdint>
#include <string>

struct TiffDoc;

// Writes pages 1 to `pageCount` (not 0) of the open document `doc` into a new
// file in the temporary directory, through a second handle on the default
// I/O functions, and puts its path in *copyPath. 0 with the copy complete
// and closed; else a code, with nothing left of the copy. The document's
// own file is only read.
int32_t RecompressDocument(std::string *copyPath, TiffDoc *doc, uint32_t pageCount);

// Test seam: document close calls `hook` between the rewrite's copy (the
// document's file closed by then) and the replacement; null clears it.
void set_before_replace_hook_for_tests(void (*hook)(void *context), void *context);
