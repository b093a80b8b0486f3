// Ends the work on a document: its open pages, its file, a new file that
// never received more than its header, and, when pages were deleted and a
// rewrite is asked for, the replacement of the document by a compact copy.
#include <string>

#include "document/commit.h"
#include "document/index.h"
#include "document/path.h"
#include "document/rewrite.h"
#include "frame/position.h"
#include "frame/settings.h"
#include "frame/tiff_doc.h"
#include "io/file_functions.h"
#include "platform/files.h"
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
  // Once: a second close (ZemTiffFree after ZemTiffDocClose) must not take
  // the name of a file someone has made since.
  doc->createdNew = 0;
}

void (*g_before_replace)(void *) = nullptr;
void *g_before_replace_context = nullptr;

// Property 0x920 is one SHORT; missing, or without a value, it reads as 0.
// A document whose file is closed has nothing left to rewrite from.
bool rewrite_due(TiffDoc *doc) {
  uint16_t request = 0;
  ZemtTagGetValues(ZemtTagListFind(doc->docTags, kPropRewrite), 0, ZEMT_TYPE_SHORT, 1, &request);
  if (doc->fileHandle < 0) return false;
  if (request == kRewriteAlways) return true;
  const bool asked = request != 0 || setting_recompress() != 0;
  return asked && doc->pagesDeleted == 1;
}

struct Rewrite {
  uint32_t pages = 0;
  std::string copy;      // the rewritten document, when pages remain
  std::string document;  // the document's own path, as a local path
  platform::FileIdentity identity;
  // The document as the copy read it: a replacement that finds it otherwise
  // would throw away an edit another handle made since.
  platform::FileStamp stamp;
};

// Made while the document is open and before anything of it changes, so
// that a failure leaves it as it was. Only a local file can be replaced by
// its name, and only the very file the document has open: a host's table
// may name a file of its own by the same path.
int32_t make_copy(TiffDoc *doc, Rewrite *rewrite) {
  int32_t rc = index_walk_all(doc);
  if (rc != 0) return rc;
  rewrite->pages = static_cast<uint32_t>(index_page_count(doc));
  if (rewrite->pages == 0) return 0;
  if (!FileLocalIdentity(doc->io, doc->fileHandle, &rewrite->identity)) return kErrNotSupported;
  if (rc = DocLocalPath(doc, &rewrite->document); rc != 0) return rc;
  return RecompressDocument(&rewrite->copy, doc, rewrite->pages);
}

// With the document's file closed. A document without pages does not
// survive its rewrite; any other takes the copy's contents in one step, or
// stays as it was and the copy goes.
int32_t put_copy_in_place(TiffDoc *doc, const Rewrite &rewrite) {
  // A rewrite asked for whatever was deleted leaves a document that never
  // had a page as it is.
  if (rewrite.pages == 0) return doc->pagesDeleted == 1 ? DocDeleteFile(doc) : 0;
  const int32_t rc = FileReplace(rewrite.copy, rewrite.document, rewrite.identity, rewrite.stamp, edit_lock_wait(doc));
  if (rc != 0) platform::file_delete(rewrite.copy);
  return rc;
}

// The copy is read under the writer lock, and the document's stamp taken
// before it is let go: the replacement checks, under the lock again, that
// no other writer's edit fell between what it copies and the rename.
int32_t make_copy_held(TiffDoc *doc, Rewrite *rewrite) {
  int32_t rc = edit_hold(doc);
  if (rc != 0) return rc;
  rc = make_copy(doc, rewrite);
  if (rc == 0 && rewrite->pages != 0 && !FileStamp(doc->io, doc->fileHandle, &rewrite->stamp)) {
    platform::file_delete(rewrite->copy);
    rc = kErrNotSupported;
  }
  edit_release(doc);
  return rc;
}

int32_t close_document(TiffDoc *doc) {
  close_open_pages(doc);
  // Pages closed within an edit batch belong to it: a batch the host did
  // not commit goes, with them.
  edit_give_up_batch(doc);
  const bool rewriting = rewrite_due(doc);
  Rewrite rewrite;
  int32_t rc = rewriting ? make_copy_held(doc, &rewrite) : 0;
  close_document_file(doc);
  remove_unused_new_file(doc);
  if (!rewriting) return 0;
  if (rc == 0 && g_before_replace != nullptr) g_before_replace(g_before_replace_context);
  if (rc == 0) rc = put_copy_in_place(doc, rewrite);
  if (rc != 0) return set_last_error(doc, rc);
  doc->pagesDeleted = 0;
  return 0;
}

}  // namespace

void set_before_replace_hook_for_tests(void (*hook)(void *context), void *context) {
  g_before_replace = hook;
  g_before_replace_context = context;
}

extern "C" {

ZEM_API int32_t ZemTiffDocClose(TiffDoc *doc) {
  try {
    return close_document(doc);
  } catch (...) {
    // Only the rewrite's paths allocate; the copy cleans up after itself.
    close_document_file(doc);
    return set_last_error(doc, kErrNoMemory);
  }
}

}  // extern "C"
