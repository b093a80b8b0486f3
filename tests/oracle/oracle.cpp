/*
 * Reads TIFF directories through libtiff and turns what it returns into plain vectors, strings and
 * optionals that own their data. A LibtiffFile is opened once, and its queries then answer for
 * whichever directory is current, so SetDirectory comes before Info, RawPiece, TagValues or
 * TagText for another page. RawPiece relies on Info for the layout and the byte counts, and Info
 * gets both piece arrays from TagValues. Messages raised along the way collect in the object's two
 * lists, while a failed open leaves a null handle that the queries check for first.
 */
#include "oracle/oracle.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "oracle/libtiff_fields.h"

namespace oracle {

namespace {

TIFF *as_tiff(void *p) { return static_cast<TIFF *>(p); }

// Text beyond 1023 characters is cut off by vsnprintf. A null module leaves the message starting
// with ": ".
std::string format_message(const char *module, const char *fmt, va_list ap) {
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, ap);
  return std::string(module ? module : "") + ": " + text;
}

// `sink` is the list registered with the handler at the open, so one function serves both warnings
// and errors.
int record_message(TIFF *, void *sink, const char *module, const char *fmt, va_list ap) {
  static_cast<std::vector<std::string> *>(sink)->push_back(format_message(module, fmt, ap));
  return 1;  // handled: keep libtiff from printing it as well
}

// libtiff returns these arrays without a length, so TagValues takes it from the number of strips
// or tiles.
bool is_piece_array(uint32_t tag) {
  return tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_STRIPBYTECOUNTS || tag == TIFFTAG_TILEOFFSETS ||
         tag == TIFFTAG_TILEBYTECOUNTS;
}

// Tags whose two values libtiff hands out through two pointers, not as an array.
bool is_value_pair(uint32_t tag) {
  return tag == TIFFTAG_PAGENUMBER || tag == TIFFTAG_HALFTONEHINTS || tag == TIFFTAG_YCBCRSUBSAMPLING ||
         tag == TIFFTAG_DOTRANGE;
}

// `size` is the width of one element in memory, in bytes. Signed values are not sign-extended: an
// SBYTE of -1 comes out as 255.
uint64_t read_unsigned(const void *p, int size, size_t index) {
  switch (size) {
    case 1: return static_cast<const uint8_t *>(p)[index];
    case 2: return static_cast<const uint16_t *>(p)[index];
    case 4: return static_cast<const uint32_t *>(p)[index];
    case 8: return static_cast<const uint64_t *>(p)[index];
    default: return 0;
  }
}

bool is_integer_type(TIFFDataType t) {
  switch (t) {
    case TIFF_BYTE:
    case TIFF_SHORT:
    case TIFF_LONG:
    case TIFF_LONG8:
    case TIFF_IFD:
    case TIFF_IFD8:
    case TIFF_UNDEFINED:
    case TIFF_SBYTE:
    case TIFF_SSHORT:
    case TIFF_SLONG:
    case TIFF_SLONG8: return true;
    default: return false;
  }
}

}  // namespace

// The three channels of a ColorMap, one after the other, as the file holds them.
std::optional<std::vector<uint64_t>> color_map(TIFF *tif) {
  // The depth sets the length of each channel: 8 bits give 1 << 8 = 256 entries, so 768 values in
  // all. The limit of 16 also keeps the shift in range.
  uint16_t bits = 0;
  const uint16_t *channels[3] = {};
  if (TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits) != 1 || bits > 16) return std::nullopt;
  if (TIFFGetField(tif, TIFFTAG_COLORMAP, &channels[0], &channels[1], &channels[2]) != 1) return std::nullopt;
  std::vector<uint64_t> out;
  for (const uint16_t *channel : channels) {
    if (channel == nullptr) return std::nullopt;
    out.insert(out.end(), channel, channel + (size_t{1} << bits));
  }
  return out;
}

// The handlers are in place before the open, so its own messages are recorded too. libtiff keeps
// the addresses of the two lists, which therefore must not move while the file is open; the
// deleted copy operations ensure that.
LibtiffFile::LibtiffFile(const std::string &path, Access access) {
  TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, record_message, &errors_);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, record_message, &warnings_);
  // "c": no strip chopping, so libtiff reports the strips as stored rather
  // than a big uncompressed strip cut into virtual ones.
  tif_ = TIFFOpenExt(path.c_str(), access == Access::Mapped ? "rc" : "rcm", opts);
  TIFFOpenOptionsFree(opts);
}

// The close runs before the message lists are destroyed, so a message raised during it still has
// somewhere to go.
LibtiffFile::~LibtiffFile() {
  if (tif_) TIFFClose(as_tiff(tif_));
}

std::string LibtiffFile::messages() const {
  std::string out;
  for (const auto &w : warnings_) out += "warning " + w + "\n";
  for (const auto &e : errors_) out += "error " + e + "\n";
  return out;
}

int LibtiffFile::DirectoryCount() {
  if (!tif_) return 0;
  // The current directory is noted and set again afterwards, so that counting does not change what
  // later queries answer for.
  tdir_t current = TIFFCurrentDirectory(as_tiff(tif_));
  int n = TIFFNumberOfDirectories(as_tiff(tif_));
  TIFFSetDirectory(as_tiff(tif_), current);
  return n;
}

// A negative index is turned away before the cast, since tdir_t is unsigned and would wrap it to a
// large number.
bool LibtiffFile::SetDirectory(int index) {
  return tif_ && index >= 0 && TIFFSetDirectory(as_tiff(tif_), static_cast<tdir_t>(index)) == 1;
}

DirectoryInfo LibtiffFile::Info() {
  DirectoryInfo info;
  if (!tif_) return info;
  TIFF *tif = as_tiff(tif_);
  info.tiled = TIFFIsTiled(tif) != 0;
  uint16_t compression = 1;
  if (TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression) == 1) info.compression = compression;
  uint32_t offTag = info.tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS;
  uint32_t cntTag = info.tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS;
  if (auto v = TagValues(offTag)) info.offsets = *v;
  if (auto v = TagValues(cntTag)) info.byteCounts = *v;
  return info;
}

std::optional<std::vector<uint8_t>> LibtiffFile::RawPiece(uint32_t index) {
  if (!tif_) return std::nullopt;
  TIFF *tif = as_tiff(tif_);
  DirectoryInfo info = Info();
  if (index >= info.byteCounts.size()) return std::nullopt;
  std::vector<uint8_t> buf(static_cast<size_t>(info.byteCounts[index]));
  // A piece with a byte count of 0 is a valid empty result, not a failure, and libtiff is not
  // asked to read it.
  if (buf.empty()) return buf;
  tmsize_t got = info.tiled ? TIFFReadRawTile(tif, index, buf.data(), static_cast<tmsize_t>(buf.size()))
                            : TIFFReadRawStrip(tif, index, buf.data(), static_cast<tmsize_t>(buf.size()));
  if (got < 0) return std::nullopt;
  // A read shorter than the byte count shrinks the result, so no zero padding passes for file
  // data.
  buf.resize(static_cast<size_t>(got));
  return buf;
}

// TIFFGetField is variadic and writes through whatever pointers it gets, so each branch must pass
// exactly the arguments libtiff expects for that kind of tag. The special tags go first, because
// the general field description below would choose the wrong shape for them.
std::optional<std::vector<uint64_t>> LibtiffFile::TagValues(uint32_t tag) {
  if (!tif_) return std::nullopt;
  TIFF *tif = as_tiff(tif_);
  if (is_piece_array(tag)) {
    uint64_t *values = nullptr;
    if (TIFFGetField(tif, tag, &values) != 1 || !values) return std::nullopt;
    bool tiles = tag == TIFFTAG_TILEOFFSETS || tag == TIFFTAG_TILEBYTECOUNTS;
    uint32_t n = tiles ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    return std::vector<uint64_t>(values, values + n);
  }
  if (tag == TIFFTAG_COLORMAP) return color_map(tif);
  if (is_value_pair(tag)) {
    uint16_t first = 0, second = 0;
    if (TIFFGetField(tif, tag, &first, &second) != 1) return std::nullopt;
    return std::vector<uint64_t>{first, second};
  }
  const TIFFField *field = TIFFFieldWithTag(tif, tag);
  if (!field || !is_integer_type(TIFFFieldDataType(field))) return std::nullopt;
  int size = TIFFFieldSetGetSize(field);
  if (TIFFFieldPassCount(field)) {
    void *data = nullptr;
    uint64_t count = 0;
    // The count variable must have the width libtiff writes: 32 bits for some fields, 16 for
    // others.
    if (TIFFFieldSetGetCountSize(field) == 4) {
      uint32_t c = 0;
      if (TIFFGetField(tif, tag, &c, &data) != 1) return std::nullopt;
      count = c;
    } else {
      uint16_t c = 0;
      if (TIFFGetField(tif, tag, &c, &data) != 1) return std::nullopt;
      count = c;
    }
    std::vector<uint64_t> out;
    for (uint64_t i = 0; i < count && data; ++i) out.push_back(read_unsigned(data, size, i));
    return out;
  }
  // A fixed count above 1 comes back as a pointer to an array libtiff owns, so the values are
  // copied out.
  int readCount = TIFFFieldReadCount(field);
  if (readCount > 1) {
    void *data = nullptr;
    if (TIFFGetField(tif, tag, &data) != 1 || !data) return std::nullopt;
    std::vector<uint64_t> out;
    for (int i = 0; i < readCount; ++i) out.push_back(read_unsigned(data, size, static_cast<size_t>(i)));
    return out;
  }
  uint64_t value = 0;  // large enough for every single integer libtiff hands out
  if (TIFFGetField(tif, tag, &value) != 1) return std::nullopt;
  // libtiff fills only the first `size` bytes of `value`. Reading them back at that width gives
  // the right number on hosts of either byte order.
  return std::vector<uint64_t>{read_unsigned(&value, size, 0)};
}

// Meant for tags that libtiff returns as a single string pointer. The copy ends at the first NUL
// and stays valid after the directory changes.
std::optional<std::string> LibtiffFile::TagText(uint32_t tag) {
  if (!tif_) return std::nullopt;
  const char *text = nullptr;
  if (TIFFGetField(as_tiff(tif_), tag, &text) != 1 || !text) return std::nullopt;
  return std::string(text);
}

}  // namespace oracle
