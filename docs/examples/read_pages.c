/* read_pages FILE: reads the data of every page of FILE as stored and prints
 * per page its size, the bytes and strips read and the sum of the bytes.
 * Fails when a page delivers other bytes than its StripByteCounts declare. */
#include "open_document.h"

enum { kImageWidth = 256, kImageLength = 257, kStripByteCounts = 279 };

static uint32_t tag_long(TiffPage *page, uint32_t tag) {
  uint32_t value = 0;
  ZemtTagGetLong(ZemtTagListFind(ZemTiffPageTags(page), tag), &value);
  return value;
}

/* The bytes the page's directory declares: the sum of its StripByteCounts. */
static uint64_t declared_bytes(TiffPage *page) {
  ZemtTag *counts = ZemtTagListFind(ZemTiffPageTags(page), kStripByteCounts);
  uint32_t n = 0;
  uint64_t total = 0;
  ZemtTagGetCount(counts, &n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t bytes = 0;
    if (ZemtTagGetValues(counts, i, ZEMT_TYPE_LONG, 1, &bytes) == 0) total += bytes;
  }
  return total;
}

static int32_t read_page(TiffDoc *doc, int32_t number) {
  TiffPage *page = NULL;
  int32_t rc = ZemTiffPageOpen(doc, &page, number, kPageModeRead);
  if (rc != 0) return rc;
  unsigned char buffer[4096];
  uint64_t bytes = 0, sum = 0;
  int strips = 1;
  int32_t got;
  /* Each call fills the buffer from the current strip; 0 says a new strip
   * begins, -1 that the data are exhausted (or that reading failed). */
  while ((got = ZemTiffPageRead(page, buffer, sizeof buffer)) >= 0) {
    if (got == 0) ++strips;
    for (int32_t i = 0; i < got; ++i) sum += buffer[i];
    bytes += (uint64_t)got;
  }
  rc = ZemTiffError(doc) == kErrDataExhausted ? 0 : ZemTiffError(doc);
  if (rc == 0 && bytes != declared_bytes(page)) {
    fprintf(stderr, "page %d: %llu bytes read, %llu declared\n", number, (unsigned long long)bytes,
            (unsigned long long)declared_bytes(page));
    rc = kErrShortRead;
  }
  if (rc == 0) {
    printf("page %d: %u x %u, %llu bytes in %d strips, sum %llu\n", number, tag_long(page, kImageWidth),
           tag_long(page, kImageLength), (unsigned long long)bytes, strips, (unsigned long long)sum);
  }
  ZemTiffPageClose(page); /* unchanged: the close only frees the page */
  return rc;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: read_pages FILE\n");
    return 2;
  }
  TiffDoc *doc = NULL;
  /* Read access only and no create bit: a missing file is an error, not a new document. */
  int32_t rc = open_document(argv[1], 0, &doc);
  int32_t pages = rc == 0 ? ZemTiffDocPageCount(doc) : rc;
  if (pages < 0) rc = pages;
  for (int32_t page = 1; rc == 0 && page <= pages; ++page) rc = read_page(doc, page);
  ZemTiffFree(doc);
  if (rc == 0) printf("%s: %d pages\n", argv[1], pages);
  return exit_status("read_pages", argv[1], rc);
}
