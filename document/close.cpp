// Ends the work on a document: its open pages, its file, and a new file
// that never received more than its header.
#include "document/path.h"
#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "support/tiff_vocabulary.h"

namespace {

// Page close takes each page out of the ring, whatever its own result. A
// page record starts with its ring link, so a link is its page's handle.
void close_open_pages(TiffDoc *doc) {
  while (doc->openPages.next != &doc->openPages) ZemTiffPageClose(reinterpret_cast<TiffPage *>(doc->openPages.next));
}

// The close function's result is not reported.
void close_document_file(TiffDoc *doc) {
  if (doc->fileHandle >= 0) doc_close_file(doc);
}

// A document created by open and closed with nothing beyond its header
// leaves no file behind.
void remove_unused_new_file(TiffDoc *doc) {
  if (doc->createdNew == 1 && doc->fileEnd == tiff::kHeaderSize) DocDeleteFile(doc);
}

}  // namespace

extern "C" {

ZEM_API int32_t ZemTiffDocClose(TiffDoc *doc) {
  close_open_pages(doc);
  close_document_file(doc);
  remove_unused_new_file(doc);
  return 0;
}

}  // extern "C"
