/*
 * Turns a document into text that can be compared: the tags of a page and the bytes of its pieces
 * go into one string, so equality of documents becomes equality of strings. ReadDriverView opens a
 * handle of its own and passes it to ReadHandleView, which walks the pages in order and takes tags
 * before data. The first call that fails ends the walk with its place named in *where.
 * TestDocument builds inputs whose first bytes serve as the marks that Describe prints.
 */
#include "concurrency/document_view.h"

#include <memory>

#include "oracle/oracle.h"
#include "support/tiff_vocabulary.h"
#include "zemiftif.h"

namespace concurrency {

namespace {

// Frees the handle on every return path of ReadDriverView, including the early ones after a failed
// property, open or close.
struct HandleFree {
  void operator()(TiffDoc *doc) const { ZemTiffFree(doc); }
};
using Handle = std::unique_ptr<TiffDoc, HandleFree>;

// Drops the code of the close, which is acceptable for pages that were only read. The holder lives
// inside the loop body, so each page is closed before the next is opened and before the document
// is freed.
struct PageClose {
  void operator()(TiffPage *page) const { ZemTiffPageClose(page); }
};
using PageHandle = std::unique_ptr<TiffPage, PageClose>;

// Where the pieces lie depends on the order in which the edits wrote:
// only what they hold is compared.
bool is_placement(uint32_t id) { return id == tiff::kTagStripOffsets || id == tiff::kTagTileOffsets; }

// Tags are taken in list order, so two pages with the same tags in a different order compare as
// different.
void append_tags(ZemtTagList *tags, PageView *page) {
  const int32_t count = ZemtTagListCount(tags);
  for (int32_t i = 0; i < count; ++i) {
    ZemtTag *tag = ZemtTagListGetAt(tags, i);
    uint32_t id = 0, type = 0, values = 0, flags = 0;
    ZemtTagGetId(tag, &id);
    ZemtTagGetType(tag, &type);
    ZemtTagGetCount(tag, &values);
    ZemtTagGetFlags(tag, &flags);
    if (is_placement(id)) continue;
    // The widening to size_t comes before the multiplication. Two values of a 4-byte type give 8
    // bytes.
    std::string bytes(size_t{values} * ZemtTypeSize(type), '\0');
    if (!bytes.empty()) ZemtTagGetValues(tag, 0, 0, values, bytes.data());
    // Cuts at the first NUL; without one, find gives npos and the whole value is kept.
    if (id == tiff::kTagImageDescription) page->description = bytes.substr(0, bytes.find('\0'));
    // Type and count stand before the raw bytes and fix their length, so a ';' or '=' inside a
    // value cannot be mistaken for a separator. Of the flags only ZEMT_FLAG_IN_FILE is compared.
    page->whole += std::to_string(id) + "/" + std::to_string(type) + "/" + std::to_string(values) + "/" +
                   std::to_string(flags & ZEMT_FLAG_IN_FILE) + "=" + bytes + ";";
  }
}

// A positive count is data, 0 ends a piece and a negative count ends the page, where
// kErrDataExhausted is the normal finish. Pieces longer than the buffer are joined over several
// reads. Page 1 of a test document gives '|', five bytes of 10, '|', five bytes of 11, and a last
// '|' with nothing after it.
int32_t append_pieces(TiffDoc *doc, TiffPage *page, PageView *view) {
  uint8_t buffer[4096];
  std::string piece;
  bool first = true;
  for (;;) {
    const int32_t n = ZemTiffPageRead(page, buffer, sizeof buffer);
    if (n > 0) {
      // A page without data keeps mark -1.
      if (first && view->mark < 0) view->mark = buffer[0];
      first = false;
      piece.append(reinterpret_cast<const char *>(buffer), static_cast<size_t>(n));
      continue;
    }
    view->whole += "|" + piece;
    piece.clear();
    if (n == 0) continue;
    const int32_t error = ZemTiffError(doc);
    return error == kErrDataExhausted ? 0 : error;
  }
}

}  // namespace

int32_t ReadHandleView(TiffDoc *doc, DocumentView *view, std::string *where) {
  view->pages.clear();
  const int32_t pages = ZemTiffDocPageCount(doc);
  if (pages < 0) {
    *where = "ZemTiffDocPageCount";
    return pages;
  }
  for (int32_t number = 1; number <= pages; ++number) {
    TiffPage *opened = nullptr;
    if (int32_t rc = ZemTiffPageOpen(doc, &opened, number, kPageModeRead); rc != 0) {
      *where = "ZemTiffPageOpen of page " + std::to_string(number);
      return rc;
    }
    PageHandle page(opened);
    PageView pageView;
    append_tags(ZemTiffPageTags(page.get()), &pageView);
    if (int32_t rc = append_pieces(doc, page.get(), &pageView); rc != 0) {
      *where = "ZemTiffPageRead of page " + std::to_string(number);
      return rc;
    }
    // Reached only by a page read completely; after a failure the view still holds the pages
    // before it.
    view->pages.push_back(std::move(pageView));
  }
  return 0;
}

int32_t ReadDriverView(const std::string &path, DocumentView *view, std::string *where) {
  view->pages.clear();
  TiffDoc *raw = nullptr;
  if (int32_t rc = ZemTiffNew(&raw); rc != 0) {
    *where = "ZemTiffNew";
    return rc;
  }
  Handle doc(raw);
  ZemtTagList *props = ZemTiffDocTags(doc.get());
  if (oracle::SetTextProperty(props, kPropPath, path) != 0 || oracle::SetLongProperty(props, kPropOpenFlags, 0) != 0) {
    *where = "setting the properties";
    // The setters' own codes are replaced by this one.
    return kErrMissingProperty;
  }
  if (int32_t rc = ZemTiffDocOpen(doc.get()); rc != 0) {
    *where = "ZemTiffDocOpen";
    return rc;
  }
  if (int32_t rc = ReadHandleView(doc.get(), view, where); rc != 0) return rc;
  // Read-only: the close writes nothing and must say so.
  if (int32_t rc = ZemTiffDocClose(doc.get()); rc != 0) {
    *where = "ZemTiffDocClose";
    return rc;
  }
  return 0;
}

std::string Describe(const DocumentView &view) {
  std::string text;
  for (const PageView &page : view.pages) {
    if (!text.empty()) text += ' ';
    text += std::to_string(page.mark);
    // Mark 20 gives page 2. An appended page of mark 200 is measured against "description of page
    // 20", differs, and prints as 200(13 'appended pag...').
    const std::string usual = "description of page " + std::to_string(page.mark / kMarkStep);
    if (page.description != usual)
      text += "(" + std::to_string(page.description.size()) + " '" + page.description.substr(0, 12) + "...')";
  }
  return "[" + text + "]";
}

std::vector<uint8_t> TestDocument(int pages, fixtures::ByteOrder order) {
  fixtures::TiffBuilder builder(order);
  for (int i = 1; i <= pages; ++i) {
    // Pages 1 to 4 are 5, 6, 7 and 4 pixels wide, so neighbours differ in size as well as in
    // content.
    const auto width = static_cast<uint32_t>(4 + i % 4);
    // Marks fit a byte up to page 25 (250); page 26 would wrap to 4.
    const auto mark = static_cast<uint8_t>(kMarkStep * i);
    std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(width, 2, 8, 1, 1);
    tags.push_back(fixtures::Ascii(tiff::kTagImageDescription, "description of page " + std::to_string(i)));
    builder.AddStripPage({std::vector<uint8_t>(width, mark), std::vector<uint8_t>(width, mark + 1)}, tags);
  }
  return builder.Build();
}

}  // namespace concurrency
