/* write_document OUT: makes OUT a new document of three pages, each 16 x 8
 * grey pixels of 8 bits, uncompressed, in two strips of four rows. The pixel
 * in row r, column c of page p holds p * 64 + r * 8 + c / 2. */
#include "open_document.h"

enum { kImageWidth = 256, kImageLength = 257, kBitsPerSample = 258, kPhotometric = 262, kRowsPerStrip = 278 };
enum { kWidth = 16, kLength = 8, kStripRows = 4, kPages = 3 };

static int32_t set_tag(TiffPage *page, uint32_t tag, uint32_t value) {
  return ZemtTagSetLong(ZemtTagListFind(ZemTiffPageTags(page), tag), value);
}

/* Appends page `number`: its tags, then its strips, each strip ended by a
 * write of 0 bytes; the close writes the directory and links it in. */
static int32_t write_page(TiffDoc *doc, int32_t number) {
  TiffPage *page = NULL;
  int32_t rc = ZemTiffPageOpen(doc, &page, number, kPageModeInsert);
  if (rc != 0) return rc;
  /* A new page starts with default tags (ImageWidth 2544, 1 bit, ...). */
  rc = set_tag(page, kImageWidth, kWidth);
  if (rc == 0) rc = set_tag(page, kImageLength, kLength);
  if (rc == 0) rc = set_tag(page, kBitsPerSample, 8);
  if (rc == 0) rc = set_tag(page, kPhotometric, 1); /* BlackIsZero */
  if (rc == 0) rc = set_tag(page, kRowsPerStrip, kStripRows);
  for (int first = 0; rc == 0 && first < kLength; first += kStripRows) {
    unsigned char strip[kStripRows * kWidth];
    for (int i = 0; i < kStripRows * kWidth; ++i)
      strip[i] = (unsigned char)(number * 64 + (first + i / kWidth) * 8 + i % kWidth / 2);
    if (ZemTiffPageWrite(page, strip, sizeof strip) != (int32_t)sizeof strip || ZemTiffPageWrite(page, NULL, 0) != 0) {
      rc = ZemTiffError(doc);
    }
  }
  /* The close frees the page whatever happens; its result is the page's. */
  int32_t closed = ZemTiffPageClose(page);
  return rc != 0 ? rc : closed;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: write_document OUT\n");
    return 2;
  }
  TiffDoc *doc = NULL;
  /* Read and write access; create the file, and replace one that exists. */
  int32_t rc = open_document(argv[1], kOpenFlagCreate | kOpenFlagAlwaysCreate | 2, &doc);
  for (int32_t page = 1; rc == 0 && page <= kPages; ++page) rc = write_page(doc, page);
  /* The close says whether everything reached the file. */
  int32_t closed = doc != NULL ? ZemTiffDocClose(doc) : 0;
  if (rc == 0) rc = closed;
  ZemTiffFree(doc);
  if (rc == 0) printf("%s: %d pages written\n", argv[1], kPages);
  return exit_status("write_document", argv[1], rc);
}
