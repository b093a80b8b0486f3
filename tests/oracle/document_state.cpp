// Everything libtiff sees of a document, as a value: the state a test holds
// a document to before and after an edit, interrupted or not.
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "oracle/oracle.h"

// libtiff's own field array of Exif tags, which its interoperability
// directories share; exported, though not in its headers.
extern "C" const TIFFFieldArray *_TIFFGetExifFields(void);

namespace oracle {

namespace {

// The tags of TIFF 6.0 and the common extensions libtiff knows by name;
// tags libtiff does not know come from the directory's own list.
constexpr uint32_t kKnownTags[] = {
    TIFFTAG_SUBFILETYPE,
    TIFFTAG_IMAGEWIDTH,
    TIFFTAG_IMAGELENGTH,
    TIFFTAG_BITSPERSAMPLE,
    TIFFTAG_COMPRESSION,
    TIFFTAG_PHOTOMETRIC,
    TIFFTAG_FILLORDER,
    TIFFTAG_DOCUMENTNAME,
    TIFFTAG_IMAGEDESCRIPTION,
    TIFFTAG_MAKE,
    TIFFTAG_MODEL,
    TIFFTAG_STRIPOFFSETS,
    TIFFTAG_ORIENTATION,
    TIFFTAG_SAMPLESPERPIXEL,
    TIFFTAG_ROWSPERSTRIP,
    TIFFTAG_STRIPBYTECOUNTS,
    TIFFTAG_XRESOLUTION,
    TIFFTAG_YRESOLUTION,
    TIFFTAG_PLANARCONFIG,
    TIFFTAG_PAGENAME,
    TIFFTAG_XPOSITION,
    TIFFTAG_YPOSITION,
    TIFFTAG_RESOLUTIONUNIT,
    TIFFTAG_PAGENUMBER,
    TIFFTAG_SOFTWARE,
    TIFFTAG_DATETIME,
    TIFFTAG_ARTIST,
    TIFFTAG_HOSTCOMPUTER,
    TIFFTAG_PREDICTOR,
    TIFFTAG_COLORMAP,
    TIFFTAG_TILEWIDTH,
    TIFFTAG_TILELENGTH,
    TIFFTAG_TILEOFFSETS,
    TIFFTAG_TILEBYTECOUNTS,
    TIFFTAG_EXTRASAMPLES,
    TIFFTAG_SAMPLEFORMAT,
    TIFFTAG_T4OPTIONS,
    TIFFTAG_T6OPTIONS,
    TIFFTAG_JPEGTABLES,
    TIFFTAG_YCBCRSUBSAMPLING,
    TIFFTAG_COPYRIGHT,
};

// Joins the values in decimal with one blank between them, so {8, 8, 8} becomes "8 8 8" and an
// empty list becomes an empty text.
std::string joined(const std::vector<uint64_t> &values) {
  std::string text;
  for (uint64_t v : values) {
    if (!text.empty()) text += ' ';
    text += std::to_string(v);
  }
  return text;
}

// A real value or array as libtiff hands it out, in the width its field
// gives (float or double), with enough digits to tell 0/0 from 300/1.
std::optional<std::string> real_text(TIFF *tif, const TIFFField *field, uint32_t tag) {
  const int size = TIFFFieldSetGetSize(field);
  // TIFFGetField writes through untyped variable arguments, so the width must be known before the
  // call. A field that is neither float nor double wide yields no text.
  if (size != 4 && size != 8) return std::nullopt;
  const void *data = nullptr;
  uint64_t count = 1;
  float single = 0;
  double wide = 0;
  if (TIFFFieldPassCount(field)) {
    // The count needs a variable of exactly the width the field declares, because libtiff stores
    // through the pointer without knowing its type. Both widths are then widened into `count`.
    if (TIFFFieldSetGetCountSize(field) == 4) {
      uint32_t n = 0;
      if (TIFFGetField(tif, tag, &n, &data) != 1) return std::nullopt;
      count = n;
    } else {
      uint16_t n = 0;
      if (TIFFGetField(tif, tag, &n, &data) != 1) return std::nullopt;
      count = n;
    }
  } else if (TIFFFieldReadCount(field) > 1) {
    // For a fixed-length array libtiff hands out only a pointer; the length comes from the field's
    // definition.
    if (TIFFGetField(tif, tag, &data) != 1) return std::nullopt;
    count = static_cast<uint64_t>(TIFFFieldReadCount(field));
  } else if (size == 4) {
    // A single value is stored in the variable itself, not behind a pointer. Pointing `data` at it
    // lets the loop below treat it as an array of one.
    if (TIFFGetField(tif, tag, &single) != 1) return std::nullopt;
    data = &single;
  } else {
    if (TIFFGetField(tif, tag, &wide) != 1) return std::nullopt;
    data = &wide;
  }
  if (data == nullptr) return std::nullopt;
  std::string text;
  for (uint64_t k = 0; k < count; ++k) {
    const double value = size == 4 ? static_cast<const float *>(data)[k] : static_cast<const double *>(data)[k];
    char one[32];
    // Six significant digits: a third reads "0.333333", and values that differ only beyond the
    // sixth digit give the same text.
    std::snprintf(one, sizeof one, "%.6g", value);
    if (k != 0) text += ' ';
    text += one;
  }
  return text;
}

// A text of a tag libtiff does not know comes with its count.
std::optional<std::string> counted_text(TIFF *tif, const TIFFField *field, uint32_t tag) {
  const char *data = nullptr;
  uint32_t count = 0;
  if (TIFFFieldSetGetCountSize(field) == 4) {
    if (TIFFGetField(tif, tag, &count, &data) != 1) return std::nullopt;
  } else {
    uint16_t shortCount = 0;
    if (TIFFGetField(tif, tag, &shortCount, &data) != 1) return std::nullopt;
    count = shortCount;
  }
  if (data == nullptr) return std::nullopt;
  // Built from the count rather than up to the first NUL, so NULs inside the text or at its end
  // take part in the comparison.
  return std::string(data, count);
}

// libtiff hands rationals out as floating-point numbers, not as numerator and denominator, so they
// take the same path as float and double.
bool is_real(TIFFDataType type) {
  return type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT || type == TIFF_DOUBLE;
}

// Values that are offsets of more data: where that lies is the writer's
// business, what it holds is compared.
bool points_elsewhere(const TIFFField *field, uint32_t tag) {
  const TIFFDataType type = TIFFFieldDataType(field);
  // A tag named here is left out of the state altogether, so a rewrite may move data without a
  // difference. Strip and tile byte counts are not in the list and are still compared.
  return tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_TILEOFFSETS || tag == TIFFTAG_SUBIFD ||
         tag == TIFFTAG_EXIFIFD || tag == TIFFTAG_GPSIFD || tag == TIFFTAG_INTEROPERABILITYIFD || type == TIFF_IFD ||
         type == TIFF_IFD8;
}

std::optional<std::string> tag_text(LibtiffFile &file, TIFF *tif, uint32_t tag) {
  // TIFFFieldWithTag reports a tag the directory's codec does not register
  // (Predictor, JPEGTables, T4Options ...) as an error; asking is not a
  // fault of the file.
  const TIFFField *field = TIFFFindField(tif, tag, TIFF_ANY);
  if (field == nullptr || points_elsewhere(field, tag)) return std::nullopt;
  const TIFFDataType type = TIFFFieldDataType(field);
  if (type == TIFF_ASCII) return TIFFFieldPassCount(field) ? counted_text(tif, field, tag) : file.TagText(tag);
  if (is_real(type)) return real_text(tif, field, tag);
  // What is neither text, real nor an offset is read as whole numbers; a tag without values gives
  // nullopt, not an empty text.
  auto values = file.TagValues(tag);
  if (!values) return std::nullopt;
  return joined(*values);
}

std::map<uint32_t, std::string> tags_of(LibtiffFile &file, TIFF *tif) {
  std::map<uint32_t, std::string> out;
  // A tag may stand both in the fixed list and in the directory's own; the second reading only
  // overwrites the same key.
  std::vector<uint32_t> tags(std::begin(kKnownTags), std::end(kKnownTags));
  for (int i = 0, n = TIFFGetTagListCount(tif); i < n; ++i) tags.push_back(TIFFGetTagListEntry(tif, i));
  for (uint32_t tag : tags) {
    // An absent tag gets no key, which keeps it distinct from a tag whose text is empty.
    if (auto text = tag_text(file, tif, tag)) out[tag] = *text;
  }
  return out;
}

// Raw pieces of the current directory; false when one cannot be read.
bool pieces_of(LibtiffFile &file, std::vector<std::vector<uint8_t>> *pieces) {
  const DirectoryInfo info = file.Info();
  bool whole = true;
  for (uint32_t k = 0; k < info.byteCounts.size(); ++k) {
    auto piece = file.RawPiece(k);
    // An unreadable piece still takes its place as an empty vector, so that piece k of one state
    // lines up with piece k of another.
    pieces->push_back(piece ? *piece : std::vector<uint8_t>{});
    if (!piece) whole = false;
  }
  return whole;
}

// Gives pixels only for old-style JPEG; for other compressions, or when a step fails, the raster
// is empty and DescribeState prints no line for it.
std::vector<uint32_t> decoded_old_style_jpeg(TIFF *tif) {
  uint16_t compression = 0;
  uint32_t width = 0, length = 0;
  if (TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression) != 1 || compression != COMPRESSION_OJPEG) return {};
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length) != 1)
    return {};
  // The product is taken in 64 bits, since 65536 x 65536 would wrap to 0 in 32. The bound is 2^26
  // pixels, a raster of 256 MiB: 8192 x 8192 just passes.
  if (width == 0 || length == 0 || uint64_t{width} * length > (uint64_t{1} << 26)) return {};
  std::vector<uint32_t> raster(size_t{width} * length);
  if (TIFFReadRGBAImage(tif, width, length, raster.data(), 0) != 1) return {};
  return raster;
}

// Sub-directories nest and chain this far at most: a file that loops ends there.
constexpr int kDeepestSubDirectory = 4;
constexpr int kLongestSubChain = 64;

// Looks the field up first, as tag_text does, so that a tag not registered here raises no message.
// An offset of 0 counts as no directory.
std::optional<uint64_t> pointer(LibtiffFile &file, TIFF *tif, uint32_t tag) {
  if (TIFFFindField(tif, tag, TIFF_ANY) == nullptr) return std::nullopt;
  auto values = file.TagValues(tag);
  if (!values || values->empty() || (*values)[0] == 0) return std::nullopt;
  return (*values)[0];
}

// Offsets copied out of a directory before any of them is followed: reading a sub-directory
// replaces the current one, and its tags could then no longer be asked for.
struct Pointers {
  std::optional<uint64_t> exif, gps, interoperability;
  std::vector<uint64_t> subIfds;
};

Pointers pointers_of(LibtiffFile &file, TIFF *tif) {
  Pointers out;
  out.exif = pointer(file, tif, TIFFTAG_EXIFIFD);
  out.gps = pointer(file, tif, TIFFTAG_GPSIFD);
  out.interoperability = pointer(file, tif, TIFFTAG_INTEROPERABILITYIFD);
  if (TIFFFindField(tif, TIFFTAG_SUBIFD, TIFF_ANY) != nullptr) {
    if (auto values = file.TagValues(TIFFTAG_SUBIFD)) out.subIfds = *values;
  }
  return out;
}

// Declared ahead because this function and take_sub_directory call each other, with the depth
// growing by one each round.
void read_sub_directories(LibtiffFile &file, TIFF *tif, const std::string &prefix, int depth, PageState *page);

// The directory libtiff just read, and what it points at in turn.
void take_sub_directory(LibtiffFile &file, TIFF *tif, const std::string &key, bool withPieces, int depth,
                        PageState *page) {
  DirectoryState &state = page->subDirectories[key];
  // Tags and pieces are taken before the recursion, which leaves another directory current.
  state.tags = tags_of(file, tif);
  // The result is dropped: `unreadablePieces` speaks for the page's own pieces only, and a failed
  // one here shows just as an empty piece.
  if (withPieces) pieces_of(file, &state.pieces);
  // The key becomes the prefix of what lies below, so an Exif directory under the first
  // sub-directory is filed as "330[0]/34665".
  read_sub_directories(file, tif, key + "/", depth + 1, page);
}

void read_sub_directories(LibtiffFile &file, TIFF *tif, const std::string &prefix, int depth, PageState *page) {
  // A page starts at depth 0 and the test is "greater than", so depths 0 to 4 are read, five
  // levels in all.
  if (depth > kDeepestSubDirectory) return;
  const Pointers at = pointers_of(file, tif);
  // A directory libtiff cannot read gets no entry, and the remaining pointers are still tried.
  if (at.exif && TIFFReadEXIFDirectory(tif, *at.exif) == 1)
    take_sub_directory(file, tif, prefix + "34665", false, depth, page);
  if (at.gps && TIFFReadGPSDirectory(tif, *at.gps) == 1)
    take_sub_directory(file, tif, prefix + "34853", false, depth, page);
  if (at.interoperability && TIFFReadCustomDirectory(tif, *at.interoperability, _TIFFGetExifFields()) == 1)
    take_sub_directory(file, tif, prefix + "40965", false, depth, page);
  for (size_t k = 0; k < at.subIfds.size(); ++k) {
    uint64_t offset = at.subIfds[k];
    const std::string key = prefix + "330[" + std::to_string(k) + "]";
    // The entry at index 2 is filed as "330[2]", and the directories chained after it as
    // "330[2]+1", "330[2]+2" and so on. An offset of 0 is skipped but keeps its index.
    for (int n = 0; n < kLongestSubChain && offset != 0; ++n) {
      if (TIFFSetSubDirectory(tif, offset) != 1) break;
      take_sub_directory(file, tif, n == 0 ? key : key + "+" + std::to_string(n), true, depth, page);
      // The next of the chain, from the directory's own link.
      if (TIFFSetSubDirectory(tif, offset) != 1 || TIFFReadDirectory(tif) != 1) break;
      // Only the offset is carried over; the next round sets the directory again from it. The set
      // before the read above is needed because take_sub_directory may have left a nested
      // directory current.
      offset = TIFFCurrentDirOffset(tif);
    }
  }
}

PageState current_page(LibtiffFile &file, TIFF *tif) {
  PageState page;
  // The page's own tags, pieces and pixels come first, while its directory is still the current
  // one.
  page.tags = tags_of(file, tif);
  page.unreadablePieces = !pieces_of(file, &page.pieces);
  page.pixels = decoded_old_style_jpeg(tif);
  // Noted before sub-directories are visited, since afterwards the current offset would be that of
  // the last one read.
  const uint64_t own = TIFFCurrentDirOffset(tif);
  const Pointers at = pointers_of(file, tif);
  if (at.exif || at.gps || at.interoperability || !at.subIfds.empty()) {
    read_sub_directories(file, tif, "", 0, &page);
    // Back to the page, so that the chain goes on from its link.
    TIFFSetSubDirectory(tif, own);
  }
  return page;
}

void take_messages(const LibtiffFile &file, DocumentState *state) {
  for (const auto &w : file.warnings()) state->messages.push_back("warning " + w);
  for (const auto &e : file.errors()) state->messages.push_back("error " + e);
}

}  // namespace

// Goes through the pages by index and stops at the first directory that cannot be set, so `pages`
// may hold fewer than the count libtiff gave.
DocumentState ReadDocumentState(const std::string &path) {
  DocumentState state;
  LibtiffFile file(path);
  state.opened = file.ok();
  if (state.opened) {
    const int count = file.DirectoryCount();
    for (int p = 0; p < count && file.SetDirectory(p); ++p) {
      state.pages.push_back(current_page(file, static_cast<TIFF *>(file.handle())));
    }
  }
  // Taken last, so that messages raised while reading the pages are included, and also when the
  // file did not open.
  take_messages(file, &state);
  return state;
}

// Follows the chain link by link instead of counting directories first. This relies on
// current_page returning to the page's own directory; otherwise the walk would go on from a
// sub-directory's link.
DocumentState ReadLiveDocumentState(const std::string &path) {
  DocumentState state;
  LibtiffFile file(path, LibtiffFile::Access::Unmapped);
  state.opened = file.ok();
  if (state.opened) {
    auto *tif = static_cast<TIFF *>(file.handle());
    do {
      state.pages.push_back(current_page(file, tif));
    } while (TIFFReadDirectory(tif) == 1);
  }
  take_messages(file, &state);
  return state;
}

DocumentState ReadDocumentState(const std::vector<uint8_t> &bytes, const std::string &scratchPath) {
  // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
  // and the file closed before it is read back.
  std::ofstream(scratchPath, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  DocumentState state = ReadDocumentState(scratchPath);
  std::remove(scratchPath.c_str());
  return state;
}

// Text for a failure message, not for comparing: values are cut to 80 characters, so two different
// states can print alike. Pages are numbered from 1.
std::string DescribeState(const DocumentState &state) {
  std::ostringstream out;
  out << (state.opened ? "" : "libtiff cannot open it; ") << state.pages.size() << " pages";
  for (size_t p = 0; p < state.pages.size(); ++p) {
    const PageState &page = state.pages[p];
    out << "\n  page " << p + 1 << ": " << page.pieces.size() << " pieces"
        << (page.unreadablePieces ? " (some unreadable)" : "");
    for (const auto &[tag, text] : page.tags) out << "\n    " << tag << " = " << text.substr(0, 80);
    if (!page.pixels.empty()) out << "\n    decoded: " << page.pixels.size() << " pixels";
    for (const auto &[key, sub] : page.subDirectories) {
      out << "\n    directory " << key << ": " << sub.pieces.size() << " pieces";
      for (const auto &[tag, text] : sub.tags) out << "\n      " << tag << " = " << text.substr(0, 80);
    }
  }
  for (const std::string &m : state.messages) out << "\n  " << m;
  return out.str();
}

// Expects `path` to hold the document the state was read from, since pages are matched by index
// alone.
void TakeUnreadablePiecesFromTheFile(const std::string &path, DocumentState *state) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LibtiffFile lt(path);
  for (size_t p = 0; p < state->pages.size(); ++p) {
    PageState &page = state->pages[p];
    // A page whose directory cannot be set keeps its pieces and its flag.
    if (!page.unreadablePieces || !lt.SetDirectory(static_cast<int>(p))) continue;
    const DirectoryInfo info = lt.Info();
    // All pieces of the page are taken anew, including those libtiff could read.
    page.pieces.clear();
    for (size_t k = 0; k < info.offsets.size() && k < info.byteCounts.size(); ++k) {
      // Both ends are held to the file's size. In a file of 1000 bytes, offset 900 with count 300
      // gives the 100 bytes from 900 on, and offset 5000 gives an empty piece.
      const uint64_t start = std::min<uint64_t>(info.offsets[k], bytes.size());
      const uint64_t end = std::min<uint64_t>(start + info.byteCounts[k], bytes.size());
      page.pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                               bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    page.unreadablePieces = false;
  }
}

}  // namespace oracle
