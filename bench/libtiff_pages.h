// Pages as the benchmarks have libtiff write them: 8-bit grey, one strip,
// written raw.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <vector>

// Sets the fields of a page of `width` x `rows` held in one strip.
inline void set_grey_page_fields(TIFF *tif, uint32_t width, uint32_t rows) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
}

// Writes the strip and the page's directory; false (the file closed) when
// either fails.
inline bool finish_grey_page(TIFF *tif, std::vector<uint8_t> &strip) {
  if (TIFFWriteRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())) >= 0 && TIFFWriteDirectory(tif) == 1)
    return true;
  TIFFClose(tif);
  return false;
}
