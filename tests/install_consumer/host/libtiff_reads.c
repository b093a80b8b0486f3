/* libtiff_reads FILE PAGES: libtiff reads FILE without a warning or an
 * error, finds PAGES pages, and reads every raw strip of each whole; then
 * prints, one line per page, the sum of the page's raw bytes. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <tiffio.h>

static int complaints = 0;

static void complain(const char *module, const char *fmt, va_list ap) {
  ++complaints;
  fprintf(stderr, "libtiff: %s: ", module ? module : "");
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
}

static int read_page(TIFF *tif, int page) {
  uint64_t sum = 0;
  const tstrip_t strips = TIFFNumberOfStrips(tif);
  for (tstrip_t s = 0; s < strips; ++s) {
    const tmsize_t size = (tmsize_t)TIFFGetStrileByteCount(tif, s);
    unsigned char *raw = malloc(size > 0 ? (size_t)size : 1);
    if (raw == NULL) return 1;
    const tmsize_t got = TIFFReadRawStrip(tif, s, raw, size);
    if (got != size) fprintf(stderr, "page %d strip %u: %ld of %ld bytes\n", page, (unsigned)s, (long)got, (long)size);
    for (tmsize_t i = 0; i < got; ++i) sum += raw[i];
    free(raw);
    if (got != size) return 1;
  }
  printf("page %d: sum %llu\n", page, (unsigned long long)sum);
  return 0;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: libtiff_reads FILE PAGES\n");
    return 2;
  }
  TIFFSetWarningHandler(complain);
  TIFFSetErrorHandler(complain);
  TIFF *tif = TIFFOpen(argv[1], "r");
  if (tif == NULL) return 1;
  int pages = 0, failed = 0;
  do {
    failed |= read_page(tif, ++pages);
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  if (pages != atoi(argv[2])) {
    fprintf(stderr, "%s: libtiff finds %d pages, not %s\n", argv[1], pages, argv[2]);
    failed = 1;
  }
  return failed || complaints != 0 ? 1 : 0;
}
