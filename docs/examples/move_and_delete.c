/* move_and_delete FILE: edits FILE in place: its last page becomes page 1,
 * then the page that follows it is deleted. Of pages A B C the document
 * keeps C B. Only directory links change; the close rewrites the document
 * without the deleted page's bytes because property kPropRewrite asks it to. */
#include "open_document.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: move_and_delete FILE\n");
    return 2;
  }
  TiffDoc *doc = NULL;
  /* Read and write access, without the default create bit: edit only a file that exists. */
  int32_t rc = open_document(argv[1], 2, &doc);
  if (rc == 0) rc = ZemtTagSetLong(ZemtTagListFind(ZemTiffDocTags(doc), kPropRewrite), 1);
  int32_t pages = rc == 0 ? ZemTiffDocPageCount(doc) : rc;
  if (pages < 0) rc = pages;
  if (rc == 0 && pages < 2) rc = kErrNoSuchPage;
  /* Pages first to last (here just the last) go before page 1. */
  if (rc == 0) rc = ZemTiffDocPageMove(doc, pages, pages, 1);
  /* Page 2 is now what was page 1. */
  if (rc == 0) rc = ZemTiffDocPageDelete(doc, 2, 2);
  int32_t left = rc == 0 ? ZemTiffDocPageCount(doc) : 0;
  int32_t closed = doc != NULL ? ZemTiffDocClose(doc) : 0;
  if (rc == 0) rc = closed;
  ZemTiffFree(doc);
  if (rc == 0) printf("%s: page %d moved to 1, page 2 deleted, %d pages left\n", argv[1], pages, left);
  return exit_status("move_and_delete", argv[1], rc);
}
