// A document as a fresh handle of the driver reads it, and the small
// documents the concurrency tests edit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tiffbuild/tiff_builder.h"
#include "zemiftif.h"

namespace concurrency {

// One page: the first byte of its data, which names it (every page of a
// test document has data of its own), its ImageDescription, and every tag
// but where its pieces lie, with the bytes of every piece.
struct PageView {
  int mark = -1;
  std::string description;
  std::string whole;
  bool operator==(const PageView &other) const { return whole == other.whole; }
};

struct DocumentView {
  std::vector<PageView> pages;
  bool operator==(const DocumentView &) const = default;
};

// 0 and the view in *view, or the code of the first call that failed, with
// that call named in *where: of a fresh handle on `path`, opened for
// reading, or of the pages of a handle open already, as far as its index
// knows them.
int32_t ReadDriverView(const std::string &path, DocumentView *view, std::string *where);
int32_t ReadHandleView(TiffDoc *doc, DocumentView *view, std::string *where);

// The pages by their marks, with the descriptions that differ from the
// document's first: "10 20(700 'B...') 30".
std::string Describe(const DocumentView &view);

// Page i (from 1) of a test document: mark 10 * i, two strips of one row,
// and "description of page i".
inline constexpr int kMarkStep = 10;
std::vector<uint8_t> TestDocument(int pages, fixtures::ByteOrder order);

}  // namespace concurrency
