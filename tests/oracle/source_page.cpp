// One page of a source file as libtiff reads it: the tags a host would set
// for it and its raw strips.
#include <tiffio.h>

#include <cstdarg>
#include <map>
#include <string>
#include <vector>

#include "oracle/libtiff_fields.h"
#include "oracle/oracle.h"

namespace oracle {

namespace {

// Returning 1 marks the message as handled, so libtiff does not print it.
int ignore_message(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// `T` must be the type libtiff writes for the tag, as the variadic call cannot check it: a
// uint16_t value read into a uint32_t would fill only two of its four bytes.
template <typename T>
bool get1(TIFF *tif, uint32_t tag, std::map<uint32_t, std::vector<uint32_t>> &out) {
  T v{};
  if (TIFFGetField(tif, tag, &v) != 1) return false;
  out[tag] = {static_cast<uint32_t>(v)};
  return true;
}

}  // namespace

// Adds to *page without clearing it first, so the caller should pass a fresh one. After a false
// result it may be partly filled.
bool ReadSourcePage(const std::string &path, SourcePage *page, std::string *why) {
  TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, ignore_message, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, ignore_message, nullptr);
  // Without "c", libtiff may present one big uncompressed strip as several; RowsPerStrip and the
  // byte counts read below then describe those strips.
  TIFF *tif = TIFFOpenExt(path.c_str(), "r", opts);
  TIFFOpenOptionsFree(opts);
  if (tif == nullptr) return *why = "libtiff cannot open it", false;
  bool ok = true;
  auto &t = page->tags;
  if (TIFFIsTiled(tif)) {
    *why = "tiled";
    ok = false;
  } else {
    get1<uint32_t>(tif, TIFFTAG_IMAGEWIDTH, t);
    get1<uint32_t>(tif, TIFFTAG_IMAGELENGTH, t);
    get1<uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, t);
    get1<uint16_t>(tif, TIFFTAG_COMPRESSION, t);
    get1<uint16_t>(tif, TIFFTAG_PHOTOMETRIC, t);
    get1<uint32_t>(tif, TIFFTAG_ROWSPERSTRIP, t);
    const uint32_t spp = t.count(TIFFTAG_SAMPLESPERPIXEL) ? t[TIFFTAG_SAMPLESPERPIXEL][0] : 1;
    // libtiff gives one value for all samples, while the tag holds one per sample: 3 samples of 8
    // bits become {8, 8, 8}. SamplesPerPixel therefore has to be read before this.
    if (get1<uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, t))
      t[TIFFTAG_BITSPERSAMPLE].assign(spp, t[TIFFTAG_BITSPERSAMPLE][0]);
    if (spp > 1) get1<uint16_t>(tif, TIFFTAG_PLANARCONFIG, t);
    get1<uint16_t>(tif, TIFFTAG_FILLORDER, t);
    get1<uint16_t>(tif, TIFFTAG_PREDICTOR, t);
    if (get1<uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, t)) t[TIFFTAG_SAMPLEFORMAT].assign(spp, t[TIFFTAG_SAMPLEFORMAT][0]);
    get1<uint32_t>(tif, TIFFTAG_T4OPTIONS, t);
    get1<uint32_t>(tif, TIFFTAG_T6OPTIONS, t);
    uint16_t extraCount = 0;
    uint16_t *extra = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1 && extraCount > 0)
      t[TIFFTAG_EXTRASAMPLES].assign(extra, extra + extraCount);
    uint16_t sub0 = 0, sub1 = 0;
    if (TIFFGetField(tif, TIFFTAG_YCBCRSUBSAMPLING, &sub0, &sub1) == 1 &&
        t[TIFFTAG_COMPRESSION][0] == COMPRESSION_JPEG && t[TIFFTAG_PHOTOMETRIC][0] == PHOTOMETRIC_YCBCR)
      t[TIFFTAG_YCBCRSUBSAMPLING] = {sub0, sub1};
    if (t[TIFFTAG_PHOTOMETRIC][0] == PHOTOMETRIC_PALETTE) {
      // The entries are 16-bit numbers, so narrowing them from 64 to 32 bits loses nothing.
      if (auto map = color_map(tif)) t[TIFFTAG_COLORMAP].assign(map->begin(), map->end());
    }
    uint32_t tablesCount = 0;
    void *tables = nullptr;
    // The tables belong to libtiff and go away with TIFFClose, so they are copied here.
    if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tablesCount, &tables) == 1 && tablesCount > 0)
      page->jpegTables.assign(static_cast<uint8_t *>(tables), static_cast<uint8_t *>(tables) + tablesCount);
    uint64_t *counts = nullptr;
    TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
    for (uint32_t s = 0; ok && counts != nullptr && s < TIFFNumberOfStrips(tif); ++s) {
      std::vector<uint8_t> strip(static_cast<size_t>(counts[s]));
      // A strip of 0 bytes counts as unreadable; testing it first also keeps libtiff from being
      // called with an empty buffer.
      if (strip.empty() || TIFFReadRawStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size())) < 0) {
        *why = "a strip cannot be read raw";
        ok = false;
      }
      page->strips.push_back(std::move(strip));
    }
    // Checked only while `ok` holds, so the reason of an earlier failure is not overwritten.
    // Missing byte counts end here too, since the loop above then never runs.
    if (ok && page->strips.empty()) ok = (*why = "no strips", false);
  }
  TIFFClose(tif);
  return ok;
}

}  // namespace oracle
