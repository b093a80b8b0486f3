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

std::string joined(const std::vector<uint64_t> &values) {
  std::string text;
  for (uint64_t v : values) {
    if (!text.empty()) text += ' ';
    text += std::to_string(v);
  }
  return text;
}

// A rational as libtiff hands it out, with enough digits to tell 0/0 from 300/1.
std::optional<std::string> rational_text(TIFF *tif, uint32_t tag) {
  float value = 0;
  if (TIFFGetField(tif, tag, &value) != 1) return std::nullopt;
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", static_cast<double>(value));
  return std::string(text);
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
  return std::string(data, count);
}

std::optional<std::string> tag_text(LibtiffFile &file, TIFF *tif, uint32_t tag) {
  // TIFFFieldWithTag reports a tag the directory's codec does not register
  // (Predictor, JPEGTables, T4Options ...) as an error; asking is not a
  // fault of the file.
  const TIFFField *field = TIFFFindField(tif, tag, TIFF_ANY);
  if (field == nullptr) return std::nullopt;
  switch (TIFFFieldDataType(field)) {
    case TIFF_ASCII: return TIFFFieldPassCount(field) ? counted_text(tif, field, tag) : file.TagText(tag);
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
      if (!TIFFFieldPassCount(field) && TIFFFieldReadCount(field) == 1) return rational_text(tif, tag);
      return std::nullopt;
    default: {
      auto values = file.TagValues(tag);
      if (!values) return std::nullopt;
      return joined(*values);
    }
  }
}

PageState current_page(LibtiffFile &file, TIFF *tif) {
  PageState page;
  std::vector<uint32_t> tags(std::begin(kKnownTags), std::end(kKnownTags));
  for (int i = 0, n = TIFFGetTagListCount(tif); i < n; ++i) tags.push_back(TIFFGetTagListEntry(tif, i));
  for (uint32_t tag : tags) {
    // Where the pieces lie is the writer's business; what they hold is compared.
    if (tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_TILEOFFSETS) continue;
    if (auto text = tag_text(file, tif, tag)) page.tags[tag] = *text;
  }
  const DirectoryInfo info = file.Info();
  for (uint32_t k = 0; k < info.byteCounts.size(); ++k) {
    auto piece = file.RawPiece(k);
    page.pieces.push_back(piece ? *piece : std::vector<uint8_t>{});
    if (!piece) page.unreadablePieces = true;
  }
  return page;
}

void take_messages(const LibtiffFile &file, DocumentState *state) {
  for (const auto &w : file.warnings()) state->messages.push_back("warning " + w);
  for (const auto &e : file.errors()) state->messages.push_back("error " + e);
}

}  // namespace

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
  take_messages(file, &state);
  return state;
}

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
  std::ofstream(scratchPath, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  DocumentState state = ReadDocumentState(scratchPath);
  std::remove(scratchPath.c_str());
  return state;
}

std::string DescribeState(const DocumentState &state) {
  std::ostringstream out;
  out << (state.opened ? "" : "libtiff cannot open it; ") << state.pages.size() << " pages";
  for (size_t p = 0; p < state.pages.size(); ++p) {
    const PageState &page = state.pages[p];
    out << "\n  page " << p + 1 << ": " << page.pieces.size() << " pieces"
        << (page.unreadablePieces ? " (some unreadable)" : "");
    for (const auto &[tag, text] : page.tags) out << "\n    " << tag << " = " << text.substr(0, 80);
  }
  for (const std::string &m : state.messages) out << "\n  " << m;
  return out.str();
}

void TakeUnreadablePiecesFromTheFile(const std::string &path, DocumentState *state) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LibtiffFile lt(path);
  for (size_t p = 0; p < state->pages.size(); ++p) {
    PageState &page = state->pages[p];
    if (!page.unreadablePieces || !lt.SetDirectory(static_cast<int>(p))) continue;
    const DirectoryInfo info = lt.Info();
    page.pieces.clear();
    for (size_t k = 0; k < info.offsets.size() && k < info.byteCounts.size(); ++k) {
      const uint64_t start = std::min<uint64_t>(info.offsets[k], bytes.size());
      const uint64_t end = std::min<uint64_t>(start + info.byteCounts[k], bytes.size());
      page.pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                               bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    page.unreadablePieces = false;
  }
}

}  // namespace oracle
