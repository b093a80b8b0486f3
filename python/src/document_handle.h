// One document opened through the driver, as the Python module holds it: the
// driver's handle, the lock that keeps calls on it from overlapping (the
// driver takes none), and every call the module makes of the driver.
//
// Nothing here touches Python: module.cpp calls these with the interpreter
// lock released, so that threads working on different documents run at
// once. Pages are numbered from 1, as the driver numbers them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zemiftif.h"

namespace zempy {

struct OpenOptions {
  std::string path;
  std::string mode = "r";  // "r", "r+" or "w"
  std::optional<int> sync;
  std::optional<double> lockWait;  // seconds
  bool bigEndian = false;          // the byte order of a document "w" makes
};

// One tag of a page as the driver's tag list holds it: its values in the
// engine's layout and host order, data the driver left in the file fetched.
struct RawTag {
  uint32_t id = 0, type = 0, flags = 0, count = 0;
  std::string bytes;
};

// What the driver's reading of a page (not raw) says about its image.
struct PageFacts {
  uint32_t width = 0, length = 0, samples = 1, bits = 1, compression = 1, photometric = 0, planar = 1;
  bool tiled = false;
  uint32_t pieces = 0;
  uint64_t dataBytes = 0;
};

class SegmentReader;

class DocumentHandle : public std::enable_shared_from_this<DocumentHandle> {
 public:
  explicit DocumentHandle(OpenOptions options);
  ~DocumentHandle();
  DocumentHandle(const DocumentHandle &) = delete;
  DocumentHandle &operator=(const DocumentHandle &) = delete;

  const OpenOptions &options() const { return options_; }
  bool closed();
  // Closes every page still open, then the document; the handle is freed
  // whatever the outcome. Throws DriverError with the close's code.
  void close();

  int32_t page_count();
  uint16_t byte_order();
  void move(int32_t first, int32_t last, int32_t dest);
  void remove(int32_t first, int32_t last);
  void edit_begin();
  // False when the edits are made but could not be flushed to the disk.
  bool edit_commit();
  void edit_abort();
  bool in_edit();

  // The tags of page `number` as the file has them (opened raw), each one
  // the directory writes.
  std::vector<RawTag> tags(int32_t number);
  // Sets tag `id` of page `number` to `count` values of `type` in `bytes`
  // (the engine's layout); a tag of another type is replaced by a new one.
  void set_tag(int32_t number, uint32_t id, uint32_t type, uint32_t count, const std::string &bytes);
  // False when the page has no such tag; nothing is written then.
  bool unset_tag(int32_t number, uint32_t id);
  PageFacts facts(int32_t number);

  // Inserts a copy of page `number` of `from` (this document or another) as
  // page `at`: the driver's page copy, its data passed from page read to
  // page write as stored. Outside an edit batch the copy is a batch of its
  // own, so that a failure halfway leaves no part of the page behind.
  void copy_page(DocumentHandle &from, int32_t number, int32_t at);

  // The driver's rewrite on close: the document is closed with the rewrite
  // asked for, which copies every page into a compact file that replaces it,
  // and opened again.
  void compact();

  // A reader of page `number`'s pieces; closing the document ends it.
  std::unique_ptr<SegmentReader> segments(int32_t number);

 private:
  friend class SegmentReader;
  void open_locked();
  void close_locked(int32_t *rc);
  TiffDoc *doc_locked(const char *what);
  [[noreturn]] void fail(int32_t rc, const std::string &what, const std::string &note = {});
  void copy_page_locked(DocumentHandle &from, int32_t number, int32_t at);

  OpenOptions options_;
  std::mutex mutex_;
  TiffDoc *doc_ = nullptr;
  bool inEdit_ = false;
  std::set<SegmentReader *> readers_;
};

// The pieces of one page, strip by strip or tile by tile, exactly as page
// read delivers them (a 0 result ends a piece; between tiles the driver
// gives two). Holds the page open between calls, under its document's lock.
class SegmentReader {
 public:
  SegmentReader(std::shared_ptr<DocumentHandle> doc, TiffPage *page, int32_t number, bool tiled);
  ~SegmentReader();
  SegmentReader(const SegmentReader &) = delete;
  SegmentReader &operator=(const SegmentReader &) = delete;

  // The next piece, or nothing after the last.
  std::optional<std::string> next();
  void close();

 private:
  friend class DocumentHandle;
  void close_locked();

  std::shared_ptr<DocumentHandle> doc_;
  TiffPage *page_;
  int32_t number_;
  bool tiled_;
  bool ended_ = false;
  bool pieceBegun_ = false;
  bool secondZeroDue_ = false;
};

}  // namespace zempy
