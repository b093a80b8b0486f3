// oracle.h - libtiff as an independent reader of documents, and the driver
// loaded through its built shared library, as a host loads it.
//
// libtiff is linked only into tests; every message it reports while reading
// is recorded, so a test can require silence for the files the driver writes.
#ifndef ZEM_TESTS_ORACLE_ORACLE_H
#define ZEM_TESTS_ORACLE_ORACLE_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zemiftif.h"

namespace oracle {

// What libtiff reports of one directory's data.
struct DirectoryInfo {
  bool tiled = false;
  uint32_t compression = 1;
  std::vector<uint64_t> offsets;     // StripOffsets or TileOffsets
  std::vector<uint64_t> byteCounts;  // StripByteCounts or TileByteCounts
};

// A document opened by libtiff. Messages are recorded from the moment the
// file is opened until the object is destroyed.
class LibtiffFile {
 public:
  // Opens `path` read-only, strips as stored (no chopping); ok() tells
  // whether libtiff accepted it. Unmapped, every read goes to the file as
  // it is then: a mapping keeps the size the file had at the open, and a
  // directory another process appends later lies beyond it.
  enum class Access { Mapped, Unmapped };
  explicit LibtiffFile(const std::string &path, Access access = Access::Mapped);
  ~LibtiffFile();
  LibtiffFile(const LibtiffFile &) = delete;
  LibtiffFile &operator=(const LibtiffFile &) = delete;

  bool ok() const { return tif_ != nullptr; }
  const std::vector<std::string> &warnings() const { return warnings_; }
  const std::vector<std::string> &errors() const { return errors_; }
  // Every warning and error, one per line, for a failure message.
  std::string messages() const;

  // TIFFNumberOfDirectories: follows the chain and stops at a loop.
  int DirectoryCount();
  // Makes directory `index` (0-based) current; false when libtiff cannot.
  bool SetDirectory(int index);

  // Of the current directory.
  DirectoryInfo Info();
  // Raw bytes of strip or tile `index` as stored; nullopt when libtiff fails.
  std::optional<std::vector<uint8_t>> RawPiece(uint32_t index);
  // A tag's values as integers (SHORT, LONG, BYTE arrays or single values);
  // nullopt when the tag is absent or of another kind.
  std::optional<std::vector<uint64_t>> TagValues(uint32_t tag);
  // An ASCII tag's text; nullopt when absent.
  std::optional<std::string> TagText(uint32_t tag);
  // libtiff's own handle (a TIFF *), for the oracle's readers.
  void *handle() { return tif_; }

 private:
  void *tif_ = nullptr;
  std::vector<std::string> warnings_;
  std::vector<std::string> errors_;
};

// One page as libtiff reads it: every tag it reports, values as text, and
// the raw bytes of each strip or tile. Where the pieces lie is left out, so
// a page whose directory or data moved compares equal to the original.
struct DirectoryState {
  std::map<uint32_t, std::string> tags;
  std::vector<std::vector<uint8_t>> pieces;
  bool operator==(const DirectoryState &) const = default;
};

// Tags whose values are offsets (StripOffsets, TileOffsets, SubIFDs,
// ExifIFD, GPSInfo, InteroperabilityIFD and any tag of type IFD) are left
// out of `tags`: what they point at is compared instead. The directories a
// page points at are read as libtiff reads them (TIFFReadEXIFDirectory,
// TIFFReadGPSDirectory, TIFFReadCustomDirectory for the interoperability
// directory, TIFFSetSubDirectory and the links of the SubIFDs chain), each
// under the path that reaches it: "34665" Exif, "34665/40965" its
// interoperability directory, "34853" GPS, "330[1]" the second SubIFD,
// "330[1]+1" the one its link leads to, "330[1]/34665" that one's Exif.
struct PageState {
  std::map<uint32_t, std::string> tags;
  std::vector<std::vector<uint8_t>> pieces;
  bool unreadablePieces = false;
  std::map<std::string, DirectoryState> subDirectories;
  // An old-style JPEG page as libtiff decodes it through libjpeg
  // (TIFFReadRGBAImage); empty for every other page, and when it fails.
  std::vector<uint32_t> pixels;
  bool operator==(const PageState &) const = default;
};

// A whole document as libtiff reads it. Two states are equal when libtiff
// opens both or neither and their pages are equal; its messages are kept
// apart, for tests that require silence.
struct DocumentState {
  bool opened = false;
  std::vector<PageState> pages;
  std::vector<std::string> messages;  // warnings and errors, in that order
  bool operator==(const DocumentState &other) const { return opened == other.opened && pages == other.pages; }
};

DocumentState ReadDocumentState(const std::string &path);
// The same, as a reader must read a document that another process may be
// editing meanwhile: unmapped, and through the chain once, each directory
// after the one before (TIFFReadDirectory). A count first and a walk to
// each page after it could join the chain of one state to the links of
// another.
DocumentState ReadLiveDocumentState(const std::string &path);
// The state of a document held in memory, through a scratch file of that path.
DocumentState ReadDocumentState(const std::vector<uint8_t> &bytes, const std::string &scratchPath);
// The state in words, for a failure message.
std::string DescribeState(const DocumentState &state);
// libtiff hands out no old-style JPEG strip raw: such pieces of `state`
// (read from `path`) are taken from the file where libtiff says they lie.
void TakeUnreadablePiecesFromTheFile(const std::string &path, DocumentState *state);

// A grey page of 8-bit samples for libtiff to write: its strips as stored
// (each `rowsPerStrip` rows of `width` bytes) and an optional description.
struct LibtiffPage {
  uint32_t width = 16;
  uint32_t rowsPerStrip = 1;
  std::vector<std::vector<uint8_t>> strips;
  std::string description;
};

// Writes `pages` with libtiff, in Motorola order when `bigEndian`; false when
// libtiff fails.
bool WriteLibtiffDocument(const std::string &path, const std::vector<LibtiffPage> &pages, bool bigEndian);

// The entry table of the driver as ZemIFSetupEx fills it, typed.
struct DriverTable {
  uint32_t version = 0;
  ZemTiffNewFn New = nullptr;
  ZemTiffNew2Fn New2 = nullptr;
  ZemTiffDocFn Free = nullptr;
  ZemTiffDocFn Error = nullptr;
  ZemTiffDocFn DocOpen = nullptr;
  ZemTiffDocFn DocClose = nullptr;
  ZemTiffDocTagsFn DocTags = nullptr;
  ZemTiffDocFn DocPageCount = nullptr;
  ZemTiffDocPageCheckFn DocPageCheck = nullptr;
  ZemTiffDocPageMoveFn DocPageMove = nullptr;
  ZemTiffDocPageDeleteFn DocPageDelete = nullptr;
  ZemTiffPageOpenFn PageOpen = nullptr;
  ZemTiffPageFn PageReset = nullptr;
  ZemTiffPageFn PageClose = nullptr;
  ZemTiffPageTagsFn PageTags = nullptr;
  ZemTiffPageReadFn PageRead = nullptr;
  ZemTiffPageWriteFn PageWrite = nullptr;
  ZemTiffPageGetDataFn PageGetData = nullptr;
  ZemTiffGetNameFn GetName = nullptr;
  ZemTiffSetIOFnsFn SetIOFns = nullptr;
  ZemTiffGetIOFnsFn GetIOFns = nullptr;
  ZemTiffGetFormatCountFn GetFormatCount = nullptr;
  ZemTiffGetFormatNameFn GetFormatName = nullptr;
  ZemTiffGetIOFnsFn GetIOFnsW = nullptr;
  ZemTiffGetFormatNameFn GetFormatNameW = nullptr;
  ZemTiffSetIOFnsFn SetIOFnsW = nullptr;
};

// dlopens $ZEM_DRIVER_LIB once per process (the library stays loaded) and
// fills the table through ZemIFSetupEx with 26 slots. Returns nullptr and
// sets *why when the variable is unset, the load fails, the setup entry is
// missing or returns an error.
const DriverTable *LoadDriver(std::string *why = nullptr);

// Through a driver table: a new handle whose path property (0x1008, ASCII)
// is `path` and whose open flags (0x90a) are `openFlags`, opened with
// DocOpen. Returns the DocOpen result; *doc holds the handle (free it with
// table.Free) whenever New succeeded, else nullptr.
int32_t OpenDocument(const DriverTable &table, const std::string &path, uint32_t openFlags, TiffDoc **doc);

// Sets property `id` of a tag list: ASCII text (count 0, NUL included) or a
// single LONG. Creates the tag when the list lacks it. Returns 0 or the
// engine's code.
int32_t SetTextProperty(ZemtTagList *list, uint32_t id, const std::string &text);
int32_t SetLongProperty(ZemtTagList *list, uint32_t id, uint32_t value);

// Reads a page's data through table.PageRead with a buffer of `bufferSize`:
// one vector per strip or tile (a 0 result ends a piece, -1 the page).
struct PageData {
  std::vector<std::vector<uint8_t>> pieces;
  int32_t lastResult = 0;
  int32_t error = 0;               // the handle's last error after the final -1
  bool overrun = false;            // a result larger than the buffer, endless zeros or more than maxBytes
  std::vector<int> boundaryZeros;  // 0 results after piece i (1 between strips, 2 between tiles)
  int leadingZeros = 0;            // 0 results before the first byte
};
// The .tif and .tiff files of the libtiff collection (ZEM_LIBTIFF_FIXTURES),
// sorted by name, and a test name made of one of them.
std::vector<std::string> FixtureFiles();
std::string FixtureTestName(const std::string &file);
// A build may point the collection at a folder that is not there (the cache
// option ZEM_FIXTURES_DIR); the comparisons over it then have nothing to
// compare and skip, with the reason.
bool FixtureFolderExists();
std::string MissingFixtureFolder();

// The first page of a file as libtiff reads it: the tags a host would set for
// it and its raw strips.
struct SourcePage {
  std::string name;
  std::map<uint32_t, std::vector<uint32_t>> tags;  // id -> values
  std::vector<uint8_t> jpegTables;
  std::vector<std::vector<uint8_t>> strips;
};

// Reads the first directory of `path`; false, with the reason in *why, when
// it is tiled or its strips cannot be read raw (the write path makes strips
// only).
bool ReadSourcePage(const std::string &path, SourcePage *page, std::string *why);

PageData ReadPageData(const DriverTable &table, TiffDoc *doc, TiffPage *page, uint32_t bufferSize,
                      uint64_t maxBytes = 1ull << 30);

}  // namespace oracle

#endif
