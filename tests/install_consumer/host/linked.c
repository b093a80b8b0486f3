/* A host bound to the driver at link time with the flags pkg-config gives. */
#include <stdio.h>

#include "zemiftif.h"

/* Calls the driver both through the table and by linked name, checking that the two agree on the
   first and last named slots, then makes and frees a handle. */
int main(void) {
  /* The spare slots start as NULL, so a write just past the requested count is noticed. */
  ZemIFProc table[kSlotCount + 4];
  uint32_t version = 0;
  for (int i = 0; i < kSlotCount + 4; ++i) table[i] = NULL;
  if (ZemIFSetupEx(&version, table, kSlotCount) != 0 || version != 55) {
    fprintf(stderr, "setup failed (version %u)\n", version);
    return 1;
  }
  if (table[kSlotNew] != (ZemIFProc)&ZemTiffNew || table[kSlotSetIOFnsW] != (ZemIFProc)&ZemTiffSetIOFnsW ||
      table[kSlotCount] != NULL) {
    fprintf(stderr, "the table does not match the linked names\n");
    return 1;
  }
  TiffDoc *doc = NULL;
  if (ZemTiffNew(&doc) != 0 || ZemTiffError(doc) != 0 || ZemtTagListCount(ZemTiffDocTags(doc)) != 12) {
    fprintf(stderr, "handle failed\n");
    return 1;
  }
  if (ZemTiffFree(doc) != 0) return 1;
  printf("linked host: setup and handle work\n");
  return 0;
}
