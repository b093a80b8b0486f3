// The directories of a TIFF file exactly as the file has them, read without
// the driver: the few commands that must see what the driver repairs or
// leaves out (tags --raw, check, layout, the damage warnings) read here.
// Every byte is untrusted: reads are bounded by the file's size, sizes are
// computed in 64 bits, and a chain is walked at most once per directory.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "zemiftif.h"

namespace zemtiff {

// Random access to the file's bytes, never past its end, read in blocks of
// kBlockSize that are kept for the next reads: a chain of directories packed
// together costs a read per block, not per directory. A local file is read
// through the files service, refusing writers as the driver's read-only
// open does, so that its blocks come from a mapping without a system call
// each (a chain of directories spread over a large file would otherwise
// cost two calls and a block's copy per directory); where another handle
// writes the file already, it is read as it stands.
class FileBytes {
 public:
  // A local file.
  // A local file. When it cannot be opened, ok() is false with the files
  // service's last error (platform::last_error).
  explicit FileBytes(const std::string &path);
  // A document behind a URL, read through the driver's I/O functions (from
  // the driver's cache, which the first read fills).
  FileBytes(const IOFns &io, const std::string &url);
  ~FileBytes();
  FileBytes(const FileBytes &) = delete;
  FileBytes &operator=(const FileBytes &) = delete;
  bool ok() const { return ok_; }
  uint64_t size() const { return size_; }
  // The bytes in [offset, offset + n) that lie in the file (fewer at its end).
  std::vector<uint8_t> read(uint64_t offset, uint64_t n);
  // The same into `out`, which has room for n bytes; returns how many.
  uint64_t read_to(uint64_t offset, uint64_t n, uint8_t *out);
  bool big_endian() const { return bigEndian_; }
  void set_big_endian(bool big) { bigEndian_ = big; }
  uint16_t u16(const uint8_t *p) const;
  uint32_t u32(const uint8_t *p) const;

  static constexpr uint64_t kBlockSize = 4096;

 private:
  const std::vector<uint8_t> &block(uint64_t index);
  // Up to n bytes at `offset` from the file itself.
  uint64_t read_through(uint64_t offset, uint64_t n, uint8_t *out);

  platform::File *file_ = nullptr;
  const IOFns *io_ = nullptr;
  IOFns ioTable_{};
  int32_t ioHandle_ = 0;
  uint64_t size_ = 0;
  bool ok_ = false;
  bool bigEndian_ = false;
  std::map<uint64_t, std::vector<uint8_t>> blocks_;
  std::deque<uint64_t> order_;  // the blocks kept, oldest first
};

struct RawEntry {
  uint32_t at = 0;  // where the entry's 12 bytes lie
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint32_t field = 0;  // the value/offset field, in the file's byte order
  uint64_t size = 0;   // type size x count; one byte per value for a type TIFF does not define
  // A later entry of a tag the directory has already: readers take the
  // first, so its values are nobody's.
  bool repeated = false;
  bool inlineValue() const { return size <= 4; }
};

struct RawDirectory {
  uint32_t offset = 0;
  uint16_t declared = 0;  // the entry count as written
  bool cut = false;       // the file ends inside the entries or the link
  uint32_t next = 0;      // the link; 0 when cut
  std::vector<RawEntry> entries;
  int page = 0;            // 1-based page of the main chain; for a sub-directory, its page
  bool sub = false;        // reached through SubIFDs, Exif or GPS rather than the chain
  uint16_t parentTag = 0;  // for a sub-directory, the page's tag it hangs from
  uint64_t end() const;    // one past the last byte the directory occupies in the file
  const RawEntry *find(uint16_t tag) const;  // the first entry of the tag
};

enum class ChainEnd { Zero, Loop, OutsideFile, Cut };

// A link to a sub-directory that leads nowhere readable: out of the file, or
// back to a directory the page's sub-directories (or the page) already hold.
struct SubLinkEnd {
  int page = 0;
  uint16_t parentTag = 0;  // SubIFDs, ExifIFD or GPSInfo
  uint32_t from = 0;       // the directory whose tag or link it is
  uint32_t target = 0;
  ChainEnd end = ChainEnd::Loop;  // Loop or OutsideFile
  bool chained = false;           // the link of the sub-directory `from`, else a value of the page's tag
};

struct RawFile {
  uint64_t size = 0;
  bool bigEndian = false;
  uint16_t version = 0;
  uint32_t firstIfd = 0;
  std::vector<RawDirectory> pages;  // the main chain, in order
  std::vector<RawDirectory> subs;   // directories reached from a page's tags
  std::vector<SubLinkEnd> subEnds;  // links among them that lead nowhere readable
  ChainEnd end = ChainEnd::Zero;
  uint32_t endLink = 0;  // the link that ended the chain (a loop's target, an offset past the end)
};

// Byte ranges of a page's data as its entries give them.
struct DataPiece {
  uint64_t offset = 0;
  uint64_t bytes = 0;
};
struct DataArrays {
  bool tiled = false;
  bool present = false;
  uint32_t offsetCount = 0, byteCountCount = 0;
  std::vector<DataPiece> pieces;  // one per offset; bytes 0 where the counts run out
};

// The header said something else than TIFF.
enum class HeaderKind { Tiff, BigTiff, NotTiff };
HeaderKind header_kind(FileBytes &file);

// Reads the header and every directory, or those of the first `throughPage`
// pages and no further (the chain is then taken to end there); a file that
// is not a classic TIFF gives a RawFile with no pages.
RawFile read_structure(FileBytes &file, int32_t throughPage = INT32_MAX);

// The values of an entry as unsigned numbers (integer types only, at most
// `limit` of them, those inside the file).
std::vector<uint64_t> entry_numbers(FileBytes &file, const RawEntry &entry, uint32_t limit);
// The bytes of an entry's values as the file has them, at most `limit`.
std::vector<uint8_t> entry_bytes(FileBytes &file, const RawEntry &entry, uint64_t limit);

DataArrays data_arrays(FileBytes &file, const RawDirectory &dir);

}  // namespace zemtiff
