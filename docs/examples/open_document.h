/* open_document.h - what the three example programs share: opening a
 * document, and the exit status with the driver's text for a failure. */
#ifndef OPEN_DOCUMENT_H
#define OPEN_DOCUMENT_H

#include <stdio.h>

#include "zemiftif.h"
#include "zemtiffn.h"

/* A handle on the document `path`, opened with `openFlags` (kPropOpenFlags).
 * *doc is null only when no handle could be made; the caller frees it with
 * ZemTiffFree, which closes the document first. */
static int32_t open_document(const char *path, uint32_t openFlags, TiffDoc **doc) {
  int32_t rc = ZemTiffNew(doc);
  if (rc != 0) {
    *doc = NULL;
    return rc;
  }
  /* The document's settings are properties in the handle's tag list. */
  ZemtTagList *props = ZemTiffDocTags(*doc);
  rc = ZemtTagSetValues(ZemtTagListFind(props, kPropPath), 0, ZEMT_TYPE_ASCII, 0, path);
  if (rc == 0) rc = ZemtTagSetLong(ZemtTagListFind(props, kPropOpenFlags), openFlags);
  if (rc == 0) rc = ZemTiffDocOpen(*doc);
  return rc;
}

/* The exit status for the result `rc`: 0, or 1 after saying what failed. */
static int exit_status(const char *program, const char *path, int32_t rc) {
  if (rc == 0) return 0;
  fprintf(stderr, "%s: %s: %s\n", program, path, ZemTiffErrorText(rc));
  return 1;
}

#endif
