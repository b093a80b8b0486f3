/* move_and_delete FILE: edits FILE in place: its last page becomes page 1,
 * then the page that follows it is deleted. Of pages A B C the document
 * keeps C B. Only directory links change; the close rewrites the document
 * without the deleted page's bytes because property kPropRewrite asks it to. */
#include <stdio.h>

#include "zemiftif.h"
#include "zemtiffn.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: move_and_delete FILE\n");
    return 2;
  }
  TiffDoc *doc = NULL;
  int32_t rc = ZemTiffNew(&doc);
  if (rc != 0) {
    fprintf(stderr, "move_and_delete: %s\n", ZemTiffErrorText(rc));
    return 1;
  }
  ZemtTagList *props = ZemTiffDocTags(doc);
  rc = ZemtTagSetValues(ZemtTagListFind(props, kPropPath), 0, ZEMT_TYPE_ASCII, 0, argv[1]);
  /* Read and write access, without the default create bit: edit only a file that exists. */
  if (rc == 0) rc = ZemtTagSetLong(ZemtTagListFind(props, kPropOpenFlags), 2);
  if (rc == 0) rc = ZemtTagSetLong(ZemtTagListFind(props, kPropRewrite), 1);
  if (rc == 0) rc = ZemTiffDocOpen(doc);
  int32_t pages = rc == 0 ? ZemTiffDocPageCount(doc) : rc;
  if (pages < 0) rc = pages;
  if (rc == 0 && pages < 2) rc = kErrNoSuchPage;
  /* Pages first to last (here just the last) go before page 1. */
  if (rc == 0) rc = ZemTiffDocPageMove(doc, pages, pages, 1);
  /* Page 2 is now what was page 1. */
  if (rc == 0) rc = ZemTiffDocPageDelete(doc, 2, 2);
  int32_t left = rc == 0 ? ZemTiffDocPageCount(doc) : 0;
  int32_t closed = ZemTiffDocClose(doc);
  if (rc == 0) rc = closed;
  ZemTiffFree(doc);
  if (rc != 0) {
    fprintf(stderr, "move_and_delete: %s: %s\n", argv[1], ZemTiffErrorText(rc));
    return 1;
  }
  printf("%s: page %d moved to 1, page 2 deleted, %d pages left\n", argv[1], pages, left);
  return 0;
}
