/*
 * Runs page, tag and edit operations on one driver handle, with one mutex per document. A public
 * method locks the mutex, gets the handle through doc_locked, which refuses a closed document, and
 * opens the page it needs for the length of that call. Methods ending in _locked expect the mutex
 * to be held already. SegmentReader differs in keeping its page open between calls: segments()
 * enters it in readers_, and close_locked takes the page away from it before the document closes.
 * Failures leave as DriverError or ClosedDocument, and inEdit_ tells copy_page and compact whether
 * a batch is open.
 */
#include "document_handle.h"

#include <algorithm>
#include <cstring>

#include "host_error.h"
#include "support/tiff_vocabulary.h"
#include "tools/zemtiff/handle_properties.h"
#include "tools/zemtiff/page_facts.h"
#include "tools/zemtiff/tag_names.h"

namespace zempy {
namespace {

// Bits 0-1 of the open flags: 0 reads, 2 reads and writes.
constexpr uint32_t kReadFlags = 0;
constexpr uint32_t kEditFlags = 2;
// Data pass from page read to page write through a block of this size.
constexpr uint32_t kTransferBlock = 256 * 1024;

// Any string other than "r" and "r+" gets the creating flags, so a new mode needs its own line
// before the last return.
uint32_t open_flags(const std::string &mode) {
  if (mode == "r") return kReadFlags;
  if (mode == "r+") return kEditFlags;
  return kEditFlags | kOpenFlagCreate | kOpenFlagAlwaysCreate;
}

// The getter's code is dropped: a getter that fails without writing leaves the result 0, which
// callers read as "no flags" or "no type".
uint32_t tag_word(ZemtTag *tag, int32_t (*get)(ZemtTag *, uint32_t *)) {
  uint32_t v = 0;
  get(tag, &v);
  return v;
}

// Types for which ZemtTypeSize can be asked about data in the file; read_tag counts one byte a
// value for the others.
bool known_width(uint32_t type) { return type >= ZEMT_TYPE_BYTE && type <= ZEMT_TYPE_IFD && type != ZEMT_TYPE_UTF16; }

// A page open for one call, closed on every way out; close() reports.
class OpenPage {
 public:
  // A throwing constructor means the destructor will not run, so a failed open closes nothing.
  // Callers declare the page after their lock, so it is closed before the mutex is let go.
  OpenPage(TiffDoc *doc, int32_t number, uint32_t mode) {
    if (int32_t rc = ZemTiffPageOpen(doc, &page_, number, mode); rc != 0) {
      page_ = nullptr;
      throw DriverError{rc, "opening " + page_words(number), {}};
    }
  }
  ~OpenPage() {
    if (page_ != nullptr) ZemTiffPageClose(page_);
  }
  // Two copies would close the same page twice.
  OpenPage(const OpenPage &) = delete;
  OpenPage &operator=(const OpenPage &) = delete;

  TiffPage *get() const { return page_; }
  ZemtTagList *tags() const { return ZemTiffPageTags(page_); }
  // Forgets the page before closing it, so the destructor does not close it again even when the
  // driver reports a failure. Call it once, and use neither get() nor tags() afterwards.
  int32_t close() {
    TiffPage *page = page_;
    page_ = nullptr;
    return ZemTiffPageClose(page);
  }

 private:
  TiffPage *page_ = nullptr;
};

// Fetches a tag's values by one of two ways: from the file through the page when the driver left
// them there, otherwise out of the tag itself. The tag must belong to `page`, which must still be
// open. A count of 0 returns with empty bytes before either way is tried.
RawTag read_tag(TiffPage *page, ZemtTag *tag) {
  RawTag t;
  ZemtTagGetId(tag, &t.id);
  ZemtTagGetType(tag, &t.type);
  ZemtTagGetFlags(tag, &t.flags);
  ZemtTagGetCount(tag, &t.count);
  const std::string what = "reading tag " + std::to_string(t.id);
  if (t.count == 0) return t;
  if ((t.flags & ZEMT_FLAG_IN_FILE) != 0) {
    // The product is taken in 64 bits because a count comes from the file: 4-byte values with a
    // count of 1073741824 make 4294967296 bytes, which would wrap to 0 in 32 bits.
    const uint64_t bytes = uint64_t{known_width(t.type) ? ZemtTypeSize(t.type) : 1u} * t.count;
    // Refused before the resize, so that a damaged count cannot ask for more memory than a file
    // could fill.
    if (bytes > tiff::kMaxFileOffset) throw DriverError{kErrShortRead, what, {}};
    t.bytes.resize(static_cast<size_t>(bytes));
    check(ZemTiffPageGetData(page, tag, 0, t.type, static_cast<uint32_t>(bytes), t.bytes.data()), what);
    return t;
  }
  // Text comes unit by unit: bytes of an ASCII text, UTF-16 units of the
  // engine's own; every other type as stored.
  const bool utf16 = t.type == ZEMT_TYPE_UTF16 || (t.flags & ZEMT_FLAG_UTF16) != 0;
  const uint32_t asked = utf16 ? ZEMT_TYPE_UTF16 : t.type == ZEMT_TYPE_ASCII ? ZEMT_TYPE_ASCII : 0;
  const uint32_t unit = utf16 ? 2 : ZemtTypeSize(t.type);
  // Sized by the unit asked for, not the stored type: a text flagged UTF-16 with count 5 needs 10
  // bytes, whatever its type says.
  t.bytes.resize(size_t{unit} * t.count);
  check(ZemtTagGetValues(tag, 0, asked, t.count, t.bytes.data()), what);
  return t;
}

// The engine keeps a tag's type: a tag set in another one is made anew, and
// the old one no longer written.
ZemtTag *tag_of_type(ZemtTagList *tags, uint32_t id, uint32_t type) {
  ZemtTag *found = ZemtTagListFind(tags, id);
  if (found != nullptr && tag_word(found, ZemtTagGetType) == type) return found;
  // The old tag stays in the list but loses its write flag, which is also how tags() and unset_tag
  // tell that a tag is no longer there.
  if (found != nullptr) ZemtTagSetFlags(found, tag_word(found, ZemtTagGetFlags) & ~uint32_t{ZEMT_FLAG_WRITE});
  ZemtTag *made = ZemtTagNew(id, type, ZEMT_FLAG_WRITE);
  if (made == nullptr) throw DriverError{kErrNoMemory, "making tag " + std::to_string(id), {}};
  // The new tag is ours until the list has taken it, so a failed add must free it here.
  if (int32_t rc = ZemtTagListAdd(tags, made); rc != 0) {
    ZemtTagFree(made);
    throw DriverError{rc, "adding tag " + std::to_string(id), {}};
  }
  return made;
}

// The tag whose blocks a failed copy could not carry, as the driver left it.
std::string block_note(TiffDoc *source, int32_t code) {
  if (code != kErrBlockOutsideFile && code != kErrBlockLoop && code != kErrBlockBound) return {};
  uint32_t tag = 0;
  if (ZemtTagGetLong(ZemtTagListFind(ZemTiffDocTags(source), kPropBlockTag), &tag) != 0) return {};
  const char *name = zemtiff::tiff_tag_name(tag);
  return "tag " + std::to_string(tag) + (name != nullptr ? std::string(" (") + name + ")" : "") +
         " points at blocks the copy cannot carry";
}

}  // namespace

// No lock is taken, since no other thread can know the object yet. If opening throws, the
// destructor does not run, which is why open_locked frees its own handle.
DocumentHandle::DocumentHandle(OpenOptions options) : options_(std::move(options)) { open_locked(); }

// Each reader holds a share of this object, so none can be left when this runs and no lock is
// needed.
DocumentHandle::~DocumentHandle() {
  if (doc_ != nullptr) ZemTiffFree(doc_);
}

// Also called by compact, so it must work from options_ alone. The properties are set before
// ZemTiffDocOpen, and the first failing step skips the rest through rc. The handle goes into doc_
// at the very end: after a throw doc_ is still null and the object counts as closed.
void DocumentHandle::open_locked() {
  TiffDoc *doc = nullptr;
  check(ZemTiffNew(&doc), "making a document handle");
  ZemtTagList *props = ZemTiffDocTags(doc);
  // The path as ANSI text, which is UTF-8 here.
  int32_t rc = ZemtTagSetValues(ZemtTagListFind(props, kPropPath), 0, ZEMT_TYPE_ASCII, 0, options_.path.c_str());
  if (rc == 0) rc = ZemtTagSetLong(ZemtTagListFind(props, kPropOpenFlags), open_flags(options_.mode));
  if (rc == 0 && options_.sync)
    rc = zemtiff::set_property(props, kPropSync, ZEMT_TYPE_SHORT, static_cast<uint32_t>(*options_.sync));
  if (rc == 0 && options_.lockWait) {
    // Seconds become whole milliseconds within a signed 32-bit range: 2.5 gives 2500, -1 gives 0,
    // and 3000000 seconds is held at 2147483647.
    const double ms = std::clamp(*options_.lockWait * 1000.0, 0.0, 2147483647.0);
    rc = zemtiff::set_property(props, kPropLockWait, ZEMT_TYPE_LONG, static_cast<uint32_t>(ms));
  }
  // The byte order is asked for just when a document is made.
  if (rc == 0 && options_.mode == "w" && options_.bigEndian) {
    rc = ZemtTagSetLong(ZemtTagListFind(props, kPropByteOrder), tiff::kByteOrderMotorola);
  }
  if (rc == 0) rc = ZemTiffDocOpen(doc);
  if (rc != 0) {
    ZemTiffFree(doc);
    throw DriverError{rc, "opening " + options_.path, {}};
  }
  doc_ = doc;
}

// Needs doc_ to be set. The code goes out through `rc` instead of being thrown, so that callers
// can finish their own steps, such as compact's reopening, before they report it.
void DocumentHandle::close_locked(int32_t *rc) {
  // The driver's close closes the pages readers hold; they end with it.
  for (SegmentReader *reader : readers_) reader->page_ = nullptr;
  // The readers themselves live on. A later close of one erases an entry that is gone, which does
  // nothing.
  readers_.clear();
  *rc = ZemTiffDocClose(doc_);
  ZemTiffFree(doc_);
  doc_ = nullptr;
  inEdit_ = false;
}

// `what` begins the message and the path follows it, as in "moving pages of a.tif: the document is
// closed", so it should end in a word that leads to the path.
TiffDoc *DocumentHandle::doc_locked(const char *what) {
  if (doc_ == nullptr) throw ClosedDocument(std::string(what) + " " + options_.path + ": the document is closed");
  return doc_;
}

// Adds the path to `what`; callers that have already put it there throw DriverError themselves.
void DocumentHandle::fail(int32_t rc, const std::string &what, const std::string &note) {
  throw DriverError{rc, what + " of " + options_.path, note};
}

bool DocumentHandle::closed() {
  std::lock_guard lock(mutex_);
  return doc_ == nullptr;
}

void DocumentHandle::close() {
  std::lock_guard lock(mutex_);
  // A second close does nothing, as with Python's files.
  if (doc_ == nullptr) return;
  int32_t rc = 0;
  close_locked(&rc);
  // Thrown when the handle is already freed, so the document counts as closed even after an error.
  if (rc != 0) throw DriverError{rc, "closing " + options_.path, {}};
}

int32_t DocumentHandle::page_count() {
  std::lock_guard lock(mutex_);
  const int32_t n = ZemTiffDocPageCount(doc_locked("counting the pages of"));
  // The driver returns either a count or, below 0, its error code in the same number.
  if (n < 0) fail(n, "counting the pages");
  return n;
}

uint16_t DocumentHandle::byte_order() {
  std::lock_guard lock(mutex_);
  uint32_t mark = 0;
  ZemtTagGetLong(ZemtTagListFind(ZemTiffDocTags(doc_locked("reading")), kPropByteOrder), &mark);
  return static_cast<uint16_t>(mark);
}

void DocumentHandle::move(int32_t first, int32_t last, int32_t dest) {
  std::lock_guard lock(mutex_);
  if (int32_t rc = ZemTiffDocPageMove(doc_locked("moving pages of"), first, last, dest); rc != 0) {
    // The driver's numbers start at 1 and the message's at 0: move(3, 4, 1) reports the pages at
    // indexes 2 to 3 before index 0.
    fail(rc, "moving the pages at indexes " + std::to_string(first - 1) + " to " + std::to_string(last - 1) +
                 " before index " + std::to_string(dest - 1));
  }
}

void DocumentHandle::remove(int32_t first, int32_t last) {
  std::lock_guard lock(mutex_);
  if (int32_t rc = ZemTiffDocPageDelete(doc_locked("deleting pages of"), first, last); rc != 0) {
    fail(rc, "deleting the pages at indexes " + std::to_string(first - 1) + " to " + std::to_string(last - 1));
  }
}

void DocumentHandle::edit_begin() {
  std::lock_guard lock(mutex_);
  if (int32_t rc = ZemTiffDocEditBegin(doc_locked("editing")); rc != 0) fail(rc, "beginning an edit");
  // Set after the driver has agreed, so a refused begin leaves the flag as it was.
  inEdit_ = true;
}

bool DocumentHandle::edit_commit() {
  std::lock_guard lock(mutex_);
  const int32_t rc = ZemTiffDocEditCommit(doc_locked("committing the edits to"));
  // Cleared before the code is judged: the batch counts as over whatever the commit returned, and
  // a later copy_page starts one of its own.
  inEdit_ = false;
  if (rc == kErrNotFlushed) return false;
  if (rc != 0) fail(rc, "committing the edits", "the document is as it was");
  return true;
}

void DocumentHandle::edit_abort() {
  std::lock_guard lock(mutex_);
  const int32_t rc = ZemTiffDocEditAbort(doc_locked("aborting the edits to"));
  // As in edit_commit, a failing abort still ends the batch here.
  inEdit_ = false;
  if (rc != 0) fail(rc, "aborting the edits");
}

bool DocumentHandle::in_edit() {
  std::lock_guard lock(mutex_);
  // Answers false for a closed document instead of throwing, since close_locked clears the flag.
  return inEdit_;
}

std::vector<RawTag> DocumentHandle::tags(int32_t number) {
  std::lock_guard lock(mutex_);
  OpenPage page(doc_locked("reading"), number, kPageModeRaw);
  ZemtTagList *list = page.tags();
  std::vector<RawTag> out;
  for (int32_t k = 0, n = ZemtTagListCount(list); k < n; ++k) {
    ZemtTag *tag = ZemtTagListGetAt(list, k);
    // Tags without the write flag do not go into the directory; unset_tag and tag_of_type leave
    // such tags behind.
    if ((tag_word(tag, ZemtTagGetFlags) & ZEMT_FLAG_WRITE) != 0) out.push_back(read_tag(page.get(), tag));
  }
  return out;
}

// `bytes` must hold `count` values of `type` in host order, as encode_tag_value makes them;
// nothing here checks the length.
void DocumentHandle::set_tag(int32_t number, uint32_t id, uint32_t type, uint32_t count, const std::string &bytes) {
  std::lock_guard lock(mutex_);
  OpenPage page(doc_locked("setting a tag of"), number, kPageModeRaw);
  ZemtTag *tag = tag_of_type(page.tags(), id, type);
  const std::string what = "setting tag " + std::to_string(id) + " of " + page_words(number);
  // The values given replace data the driver had left in the file.
  const uint32_t flags = tag_word(tag, ZemtTagGetFlags);
  check(ZemtTagSetFlags(tag, (flags | ZEMT_FLAG_WRITE) & ~uint32_t{ZEMT_FLAG_IN_FILE}), what);
  // Count 0 must not reach SetValues: for ASCII it means "up to the NUL".
  if (count != 0) check(ZemtTagSetValues(tag, 0, type, count, bytes.data()), what);
  check(ZemtTagSetCount(tag, count), what);
  // Closed by hand because the destructor drops the close's code, and a failed change would pass
  // for a success.
  if (int32_t rc = page.close(); rc != 0) fail(rc, what);
}

bool DocumentHandle::unset_tag(int32_t number, uint32_t id) {
  std::lock_guard lock(mutex_);
  OpenPage page(doc_locked("removing a tag of"), number, kPageModeRaw);
  ZemtTag *tag = ZemtTagListFind(page.tags(), id);
  // A missing tag gets flags 0, so it takes the same way out as one that is present but not
  // written.
  const uint32_t flags = tag == nullptr ? 0 : tag_word(tag, ZemtTagGetFlags);
  if ((flags & ZEMT_FLAG_WRITE) == 0) return false;
  const std::string what = "removing tag " + std::to_string(id) + " of " + page_words(number);
  check(ZemtTagSetFlags(tag, flags & ~uint32_t{ZEMT_FLAG_WRITE}), what);
  if (int32_t rc = page.close(); rc != 0) fail(rc, what);
  return true;
}

PageFacts DocumentHandle::facts(int32_t number) {
  std::lock_guard lock(mutex_);
  // Opened for reading, not raw as in tags(), so the facts describe the image as the driver
  // delivers it and can differ from the tags in the file.
  OpenPage page(doc_locked("reading"), number, kPageModeRead);
  const zemtiff::PageFacts f = zemtiff::page_facts(page.tags());
  PageFacts out;
  out.width = f.width;
  out.length = f.length;
  out.samples = f.samples;
  out.bits = f.bits;
  out.compression = f.compression;
  out.photometric = f.photometric;
  out.planar = zemtiff::first_value(page.tags(), tiff::kTagPlanarConfig, tiff::kPlanarContiguous);
  out.tiled = f.tiled;
  out.pieces = f.pieces;
  out.dataBytes = f.dataBytes;
  return out;
}

void DocumentHandle::copy_page(DocumentHandle &from, int32_t number, int32_t at) {
  // The mutex is not recursive, so copying within one document must lock it once.
  if (&from == this) {
    std::lock_guard lock(mutex_);
    copy_page_locked(from, number, at);
    return;
  }
  // Takes both mutexes without deadlock, even when another thread copies between the same two
  // documents in the other direction.
  std::scoped_lock lock(mutex_, from.mutex_);
  copy_page_locked(from, number, at);
}

void DocumentHandle::copy_page_locked(DocumentHandle &from, int32_t number, int32_t at) {
  TiffDoc *source = from.doc_locked("copying a page of");
  TiffDoc *doc = doc_locked("copying a page into");
  const std::string what =
      "copying " + page_words(number) + " of " + from.options_.path + " to index " + std::to_string(at - 1);
  // Inside a caller's batch nothing is begun, committed or aborted here; after a failure that
  // batch is still open, and its owner decides what becomes of it.
  const bool ownBatch = !inEdit_;
  if (ownBatch) {
    if (int32_t rc = ZemTiffDocEditBegin(doc); rc != 0) fail(rc, what);
  }
  try {
    // Both pages live inside the try block, so on a throw they are closed before the handler
    // aborts the batch.
    OpenPage original(source, number, kPageModeRaw);
    OpenPage copy(doc, at, kPageModeInsert | kPageModeCopy);
    if (int32_t rc = ZemTiffPageCopyTags(original.get(), copy.get()); rc != 0) {
      throw DriverError{rc, what, block_note(source, rc)};
    }
    // Every result of page read goes to page write as it is, a 0 included:
    // it ends a strip or tile there as it ended in the original.
    std::vector<uint8_t> block(kTransferBlock);
    for (;;) {
      const int32_t got = ZemTiffPageRead(original.get(), block.data(), kTransferBlock);
      if (got < 0) {
        // A negative result says nothing of the reason. The end of the data comes this way too and
        // is told from a real failure by the document's last error, which must be read before
        // another call on `source`.
        const int32_t why = ZemTiffError(source);
        if (why == kErrDataExhausted) break;
        throw DriverError{why, what, {}};
      }
      if (ZemTiffPageWrite(copy.get(), block.data(), static_cast<uint32_t>(got)) < 0) {
        throw DriverError{ZemTiffError(doc), what, {}};
      }
    }
    original.close();
    if (int32_t rc = copy.close(); rc != 0) throw DriverError{rc, what, {}};
  } catch (...) {
    if (ownBatch) ZemTiffDocEditAbort(doc);
    throw;
  }
  if (ownBatch) {
    const int32_t rc = ZemTiffDocEditCommit(doc);
    // A commit that could not be flushed has still made the copy, so it is not reported as a
    // failure.
    if (rc != 0 && rc != kErrNotFlushed) fail(rc, what);
  }
}

void DocumentHandle::compact() {
  std::lock_guard lock(mutex_);
  doc_locked("compacting");
  // Checked before anything changes, because closing would end the caller's batch.
  if (inEdit_) fail(kErrEditBatch, "compacting", "the rewrite cannot be part of an edit batch");
  // Whatever was deleted or not: the dead space of changed tags goes too.
  check(zemtiff::set_property(ZemTiffDocTags(doc_), kPropRewrite, ZEMT_TYPE_SHORT, kRewriteAlways), "compacting");
  int32_t rc = 0;
  close_locked(&rc);
  // The file is there now, whatever mode made it.
  if (options_.mode == "w") options_.mode = "r+";
  open_locked();
  // Reported after the reopening, so the handle is usable when the caller sees the error. Readers
  // from before are ended either way.
  if (rc != 0) fail(rc, "compacting", "the document is as it was");
}

std::unique_ptr<SegmentReader> DocumentHandle::segments(int32_t number) {
  std::lock_guard lock(mutex_);
  TiffPage *page = nullptr;
  if (int32_t rc = ZemTiffPageOpen(doc_locked("reading"), &page, number, kPageModeRead); rc != 0) {
    fail(rc, "opening " + page_words(number));
  }
  // The page's own tags decide between strips and tiles, and with that how next() counts the 0
  // results.
  const bool tiled = ZemtTagListFind(ZemTiffPageTags(page), tiff::kTagTileByteCounts) != nullptr;
  auto reader = std::make_unique<SegmentReader>(shared_from_this(), page, number, tiled);
  // From here on, closing the document takes the page away from this reader; the reader's own
  // close removes the entry again.
  readers_.insert(reader.get());
  return reader;
}

SegmentReader::SegmentReader(std::shared_ptr<DocumentHandle> doc, TiffPage *page, int32_t number, bool tiled)
    : doc_(std::move(doc)), page_(page), number_(number), tiled_(tiled) {}

// The lock inside close() is released before doc_ is, so the last share of the document cannot
// destroy a mutex still held.
SegmentReader::~SegmentReader() { close(); }

void SegmentReader::close() {
  std::lock_guard lock(doc_->mutex_);
  close_locked();
}

// May run again on a reader already closed: the page is closed once, and erasing a missing entry
// does nothing.
void SegmentReader::close_locked() {
  if (page_ != nullptr) ZemTiffPageClose(page_);
  page_ = nullptr;
  ended_ = true;
  doc_->readers_.erase(this);
}

// Gathers blocks until a 0 ends the piece. For tiles, the results 100, 0, 0, 0, 0, 50 and then the
// end give three pieces of 100, 0 and 50 bytes; strips giving 100, 0, 50 and the end make two.
std::optional<std::string> SegmentReader::next() {
  std::lock_guard lock(doc_->mutex_);
  // Tested before page_: a reader that ran out or was closed itself ends quietly, while one whose
  // document was closed under it has no page but is not ended, and throws.
  if (ended_) return std::nullopt;
  if (page_ == nullptr) {
    throw ClosedDocument("reading " + page_words(number_) + " of " + doc_->options_.path + ": the document is closed");
  }
  std::string piece;
  std::vector<uint8_t> block(kTransferBlock);
  for (;;) {
    const int32_t got = ZemTiffPageRead(page_, block.data(), kTransferBlock);
    if (got > 0) {
      piece.append(reinterpret_cast<const char *>(block.data()), static_cast<size_t>(got));
      pieceBegun_ = true;
      // Data after a boundary shows that no second 0 is to come, so the next 0 ends a piece.
      secondZeroDue_ = false;
      continue;
    }
    if (got == 0) {
      // The second 0 of a tile boundary ends no piece of its own.
      if (tiled_ && secondZeroDue_) {
        secondZeroDue_ = false;
        continue;
      }
      secondZeroDue_ = tiled_;
      pieceBegun_ = true;
      return piece;
    }
    const int32_t why = ZemTiffError(doc_->doc_);
    if (why != kErrDataExhausted) {
      throw DriverError{why, "reading " + page_words(number_) + " of " + doc_->options_.path, {}};
    }
    // The last piece is ended by the end of the data and not by a 0. Once anything has been read,
    // a piece is therefore still owed here, even an empty one; a page without any results gives
    // none.
    const bool last = pieceBegun_;
    close_locked();
    if (!last) return std::nullopt;
    return piece;
  }
}

}  // namespace zempy
