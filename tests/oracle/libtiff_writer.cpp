// Documents written by libtiff itself, so that the driver is tried on files
// it did not write.
#include <tiffio.h>

#include <string>
#include <vector>

#include "oracle/oracle.h"

namespace oracle {

namespace {

bool write_page(TIFF *tif, const LibtiffPage &page, uint32_t number, uint32_t count) {
  // Every strip counts as full, the last one included: 3 strips at rowsPerStrip 4 give an
  // ImageLength of 12.
  const uint32_t rows = page.rowsPerStrip * static_cast<uint32_t>(page.strips.size());
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.rowsPerStrip);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0f);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 100.0f);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_PAGENUMBER, number, count);
  if (!page.description.empty()) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, page.description.c_str());
  for (size_t s = 0; s < page.strips.size(); ++s) {
    const std::vector<uint8_t> &strip = page.strips[s];
    // Raw writing stores the caller's bytes as they are, without encoding them or comparing their
    // number with width * rowsPerStrip.
    if (TIFFWriteRawStrip(tif, static_cast<uint32_t>(s), const_cast<uint8_t *>(strip.data()),
                          static_cast<tmsize_t>(strip.size())) < 0)
      return false;
  }
  // Writes the directory and leaves libtiff with a fresh one, so the fields set above do not carry
  // over to the next page.
  return TIFFWriteDirectory(tif) == 1;
}

}  // namespace

bool WriteLibtiffDocument(const std::string &path, const std::vector<LibtiffPage> &pages, bool bigEndian) {
  // In libtiff's mode string the second letter picks the byte order, `b` for big-endian and `l`
  // for little-endian; `b` does not mean binary.
  TIFF *tif = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
  if (tif == nullptr) return false;
  bool ok = true;
  for (size_t p = 0; p < pages.size() && ok; ++p)
    ok = write_page(tif, pages[p], static_cast<uint32_t>(p), static_cast<uint32_t>(pages.size()));
  // Reached after a failed page too, so the handle is released on both outcomes.
  TIFFClose(tif);
  return ok;
}

}  // namespace oracle
