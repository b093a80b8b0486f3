// The rewrite on close: every page of the document, in order, into a new
// file, through the driver's own entry points on a second handle. Pages are
// opened raw, so they keep the tags and data exactly as the file has them.
#include "page/recompress.h"

#include <iterator>
#include <new>
#include <vector>

#include "document/index.h"
#include "document/rewrite.h"
#include "frame/tiff_doc.h"
#include "io/file_functions.h"
#include "io/io_file.h"
#include "page/read.h"
#include "page/tag_copy.h"
#include "page/tiff_page.h"
#include "page/write.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "support/memory.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

// Bytes of the block page data pass through on their way to the copy where
// the source is read through any I/O table but the default one: such a
// table sees the reads it always saw.
constexpr uint32_t kTransferBlockSize = 32000;
// Between two local files of the default functions the data go from file
// to file (FileCopyRange); a page whose bytes page read puts together
// itself (an old-style JPEG stream) passes through a block of this size.
constexpr uint32_t kLocalBlockSize = 1u << 20;
// One span of page read: a whole strip or tile.
constexpr uint32_t kWholeSpan = 0x7FFFFFFF;

// Read and write access. The name was made for the copy a moment ago, empty:
// it is created anew, never opened as a document.
constexpr uint32_t kAccessReadWrite = 2;
constexpr uint32_t kCopyOpenFlags = kOpenFlagCreate | kOpenFlagAlwaysCreate | kAccessReadWrite;

int32_t set_copy_properties(TiffDoc *copy, const std::string &path) {
  ZemtTagList *properties = ZemTiffDocTags(copy);
  int32_t rc = ZemtTagSetValues(ZemtTagListFind(properties, kPropPath), 0, ZEMT_TYPE_ASCII, 0, path.c_str());
  if (rc == 0) rc = ZemtTagSetLong(ZemtTagListFind(properties, kPropOpenFlags), kCopyOpenFlags);
  if (rc == 0) rc = ZemtTagSetLong(ZemtTagListFind(properties, kPropOpenMode), kOpenModeOrdinary);
  // The copy has no name anyone reads until it is complete and flushed
  // whole: its pages need no flushes of their own.
  ZemtTag *sync = nullptr;
  if (rc == 0) rc = tag_add(properties, kPropSync, ZEMT_TYPE_SHORT, 0, &sync);
  if (rc == 0) rc = ZemtTagSetLong(sync, 0);
  return rc;
}

// A -1 of page read ends the data only when they are exhausted.
int32_t end_of_data(TiffDoc *doc) {
  const int32_t why = ZemTiffError(doc);
  if (why == kErrDataExhausted) return 0;
  return why < 0 ? why : kErrReadFailed;
}

// The data move through the caller's block, of `blockSize` bytes.
struct Transfer {
  uint8_t *block;
  uint32_t blockSize;
  bool local;  // both documents are local files of the default functions
};

// Every result of page read goes to page write as it is, a 0 included: it
// ends a strip or tile there as it ended in the source.
int32_t copy_data(TiffPage *from, TiffPage *to, const Transfer &transfer) {
  for (;;) {
    const int32_t got = ZemTiffPageRead(from, transfer.block, transfer.blockSize);
    if (got < 0) return end_of_data(from->doc);
    if (ZemTiffPageWrite(to, transfer.block, static_cast<uint32_t>(got)) < 0) return ZemTiffError(to->doc);
  }
}

// Bytes of the source at `from` that belong in the copy at `to`.
struct Span {
  uint32_t from;
  uint32_t to;
  uint32_t count;
  bool continued_by(uint32_t nextFrom, uint32_t nextTo) const {
    return uint64_t{from} + count == nextFrom && uint64_t{to} + count == nextTo;
  }
};

// As copy_data, with each strip found in the source and placed in the copy
// rather than read and written; the page's strips then go across in as few
// copies as their places allow (one, for strips that follow each other).
int32_t copy_data_in_spans(TiffPage *from, TiffPage *to) {
  std::vector<Span> spans;
  for (;;) {
    uint32_t at = 0, place = 0;
    const int32_t got = PageReadSpan(from, kWholeSpan, &at);
    if (got < 0) {
      if (int32_t rc = end_of_data(from->doc); rc != 0) return rc;
      break;
    }
    const auto count = static_cast<uint32_t>(got);
    if (count == 0) {
      const uint8_t none = 0;
      if (ZemTiffPageWrite(to, &none, 0) < 0) return ZemTiffError(to->doc);
      continue;
    }
    if (PageWritePlaced(to, count, &place) < 0) return ZemTiffError(to->doc);
    if (!spans.empty() && spans.back().continued_by(at, place)) {
      spans.back().count += count;
    } else {
      spans.push_back(Span{at, place, count});
    }
  }
  const TiffDoc *source = from->doc;
  TiffDoc *copy = to->doc;
  for (const Span &span : spans) {
    const int32_t rc =
        FileCopyRange(source->io, source->fileHandle, span.from, copy->io, copy->fileHandle, span.to, span.count);
    if (rc != 0) return set_last_error(copy, rc);
  }
  return 0;
}

bool moves_in_spans(TiffPage *from, TiffPage *to) {
  uint32_t compression = 0;
  ZemtTagGetLong(to->compression, &compression);
  return PageDataLieInFile(from) && !tiff::is_old_style_jpeg_for_writing(tiff::compression16(compression));
}

int32_t fill_page(TiffPage *from, TiffPage *to, const Transfer &transfer) {
  if (int32_t rc = MakePageCopy(from, to); rc != 0) return rc;
  if (transfer.local && moves_in_spans(from, to)) return copy_data_in_spans(from, to);
  return copy_data(from, to, transfer);
}

int32_t copy_page(TiffDoc *source, TiffDoc *copy, int32_t number, int32_t at, const Transfer &block) {
  TiffPage *from = nullptr;
  TiffPage *to = nullptr;
  if (int32_t rc = ZemTiffPageOpen(source, &from, number, kPageModeRaw); rc != 0) return rc;
  if (int32_t rc = ZemTiffPageOpen(copy, &to, at, kPageModeInsert | kPageModeCopy); rc != 0) {
    ZemTiffPageClose(from);
    return rc;
  }
  if (int32_t rc = fill_page(from, to, block); rc != 0) {
    ZemTiffPageClose(from);
    ZemTiffPageClose(to);
    return rc;
  }
  if (int32_t rc = ZemTiffPageClose(from); rc != 0) {
    ZemTiffPageClose(to);
    return rc;
  }
  return ZemTiffPageClose(to);
}

// Page `k` of the copy's new pages is page pages[k - 1] of the source, or
// page k itself when no list is given. A directory in front of its page's
// data would leave the rest of the room reserved for it dead: the copy is
// compact with each directory after its data.
int32_t copy_pages(TiffDoc *source, TiffDoc *copy, const int32_t *pages, uint32_t pageCount) {
  if (int32_t rc = index_walk_all(copy); rc != 0) return rc;
  const int32_t first = index_page_count(copy) + 1;
  const bool local = FileDefaultLocal(source->io, source->fileHandle) && FileDefaultLocal(copy->io, copy->fileHandle);
  const uint32_t blockSize = local ? kLocalBlockSize : kTransferBlockSize;
  // Only bytes a read put there leave the block: zeroing a megabyte for
  // each call would cost a copy of one small page more than the page.
  auto *block = static_cast<uint8_t *>(MemAlloc(blockSize, 0));
  if (block == nullptr) return kErrNoMemory;
  const Transfer transfer{block, blockSize, local};
  const int32_t placement = copy->ifdBeforeData;
  copy->ifdBeforeData = 0;
  int32_t rc = 0;
  for (uint32_t k = 0; rc == 0 && k < pageCount; ++k) {
    const int32_t number = pages != nullptr ? pages[k] : static_cast<int32_t>(k + 1);
    rc = copy_page(source, copy, number, first + static_cast<int32_t>(k), transfer);
  }
  copy->ifdBeforeData = placement;
  MemFree(block);
  return rc;
}

// `*removed` says whether the copy's close took the file away already, as
// it does a new file that received nothing beyond its header. Its name may
// then be another process's by now: neither the free, which would repeat
// that deletion, nor the caller deletes it again.
int32_t write_copy(const std::string &path, TiffDoc *source, uint32_t pageCount, bool *removed) {
  TiffDoc *copy = nullptr;
  if (int32_t rc = ZemTiffNew(&copy); rc != 0) return rc;
  int32_t rc = set_copy_properties(copy, path);
  if (rc == 0) rc = ZemTiffDocOpen(copy);
  if (rc == 0) rc = copy_pages(source, copy, nullptr, pageCount);
  // The close takes away a new file holding nothing beyond its header, once.
  *removed = copy->createdNew == 1 && copy->fileEnd == tiff::kHeaderSize;
  const int32_t closed = ZemTiffDocClose(copy);
  ZemTiffFree(copy);
  return rc != 0 ? rc : closed;
}

// A document with other names would keep its old pages under them while
// this one took the copy: two versions of one document. It is refused before
// anything is copied.
bool has_other_names(TiffDoc *doc) {
  const IOFile *record = DefaultLocalRecord(doc->io, doc->fileHandle);
  return record != nullptr && platform::file_link_count(record->file) > 1;
}

}  // namespace

int32_t RecompressDocument(std::string *copyPath, TiffDoc *doc, uint32_t pageCount) {
  bool created = false;
  if (has_other_names(doc)) return kErrNotSupported;
  try {
    *copyPath = platform::temp_directory();
    if (int32_t rc = MakeTempName(copyPath); rc != 0) return rc;
    created = true;
    bool removed = false;
    const int32_t rc = write_copy(*copyPath, doc, pageCount, &removed);
    if (rc != 0 && !removed) platform::file_delete(*copyPath);
    if (rc != 0) platform::temp_release(*copyPath);
    return rc;
  } catch (...) {
    if (created) {
      platform::file_delete(*copyPath);
      platform::temp_release(*copyPath);
    }
    return kErrNoMemory;
  }
}

extern "C" {

ZEM_API int32_t ZemTiffDocCopyPages(TiffDoc *to, TiffDoc *from, const int32_t *pages, int32_t count) {
  if (to == nullptr || from == nullptr || to == from) return kErrInvalidHandle;
  if (count < 0 || (count > 0 && pages == nullptr) || to->fileHandle < 0 || from->fileHandle < 0)
    return set_last_error(to, kErrInvalidHandle);
  int32_t rc = kErrNoMemory;
  try {
    rc = copy_pages(from, to, pages, static_cast<uint32_t>(count));
  } catch (const std::bad_alloc &) {
  }
  return rc == 0 ? 0 : set_last_error(to, rc);
}

}  // extern "C"
