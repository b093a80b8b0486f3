// The rewrite on close: every page of the document, in order, into a new
// file, through the driver's own entry points on a second handle. Pages are
// opened raw, so they keep the tags and data exactly as the file has them.
#include "page/recompress.h"
#include "document/rewrite.h"
#include "frame/tiff_doc.h"
#include "io/io_file.h"
#include "page/tag_copy.h"
#include "page/tiff_page.h"
#include "page/write.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "support/memory.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"

namespace {

// Bytes of the block all page data pass through on their way to the copy.
constexpr uint32_t kTransferBlockSize = 32000;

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

// Every result of page read goes to page write as it is, a 0 included: it
// ends a strip or tile there as it ended in the source.
int32_t copy_data(TiffPage *from, TiffPage *to, uint8_t *block) {
  for (;;) {
    const int32_t got = ZemTiffPageRead(from, block, kTransferBlockSize);
    if (got < 0) return end_of_data(from->doc);
    if (ZemTiffPageWrite(to, block, static_cast<uint32_t>(got)) < 0) return ZemTiffError(to->doc);
  }
}

int32_t fill_page(TiffPage *from, TiffPage *to, uint8_t *block) {
  if (int32_t rc = MakePageCopy(from, to); rc != 0) return rc;
  return copy_data(from, to, block);
}

int32_t copy_page(TiffDoc *source, TiffDoc *copy, int32_t number, uint8_t *block) {
  TiffPage *from = nullptr;
  TiffPage *to = nullptr;
  if (int32_t rc = ZemTiffPageOpen(source, &from, number, kPageModeRaw); rc != 0) return rc;
  if (int32_t rc = ZemTiffPageOpen(copy, &to, number, kPageModeInsert | kPageModeCopy); rc != 0) {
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

int32_t copy_pages(TiffDoc *source, TiffDoc *copy, uint32_t pageCount) {
  auto *block = static_cast<uint8_t *>(MemAlloc(kTransferBlockSize, kMemZeroInit));
  if (block == nullptr) return kErrNoMemory;
  int32_t rc = 0;
  for (uint32_t number = 1; rc == 0 && number <= pageCount; ++number)
    rc = copy_page(source, copy, static_cast<int32_t>(number), block);
  MemFree(block);
  return rc;
}

// A directory in front of its page's data would leave the rest of the room
// reserved for it dead: the copy is compact with each directory after its data.
// `*removed` says whether the copy's close took the file away already, as
// it does a new file that received nothing beyond its header. Its name may
// then be another process's by now: neither the free, which would repeat
// that deletion, nor the caller deletes it again.
int32_t write_copy(const std::string &path, TiffDoc *source, uint32_t pageCount, bool *removed) {
  TiffDoc *copy = nullptr;
  if (int32_t rc = ZemTiffNew(&copy); rc != 0) return rc;
  int32_t rc = set_copy_properties(copy, path);
  copy->ifdBeforeData = 0;
  if (rc == 0) rc = ZemTiffDocOpen(copy);
  if (rc == 0) rc = copy_pages(source, copy, pageCount);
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
