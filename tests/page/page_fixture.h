// A document on the memory I/O table and pages opened from it, for the page
// tests. Pages are freed with PageRelease so that these tests depend on open
// and read alone.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "fixtures/memory_document.h"
#include "fixtures/param_names.h"
#include "page/tiff_page.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"
#include "tools/tiffbuild/tiff_builder.h"

struct PageDeleter {
  void operator()(TiffPage *page) const { PageRelease(page); }
};
using PagePtr = std::unique_ptr<TiffPage, PageDeleter>;

class PageTest : public MemoryDocumentTest {
 protected:
  PageTest() : MemoryDocumentTest({.name = "page.tif", .pagesClosedAtTheEnd = true}) {}

  // Opens page `number`; null (and the code in *rc) on failure.
  PagePtr Open(int32_t number = 1, uint32_t mode = kPageModeRead, int32_t *rc = nullptr) {
    TiffPage *page = nullptr;
    int32_t result = ZemTiffPageOpen(doc, &page, number, mode);
    if (rc != nullptr) *rc = result;
    if (result != 0) {
      EXPECT_EQ(page, nullptr) << "a handle was stored on failure";
    }
    return PagePtr(result == 0 ? page : nullptr);
  }

  static std::vector<uint32_t> TagIds(TiffPage *page) {
    std::vector<uint32_t> ids;
    ZemtTagList *list = ZemTiffPageTags(page);
    for (int32_t i = 0; i < ZemtTagListCount(list); ++i) ids.push_back(tag_id(ZemtTagListGetAt(list, i)));
    return ids;
  }

  static void ExpectNoChangedFlag(TiffPage *page) {
    ZemtTagList *list = ZemTiffPageTags(page);
    for (int32_t i = 0; i < ZemtTagListCount(list); ++i) {
      ZemtTag *tag = ZemtTagListGetAt(list, i);
      EXPECT_EQ(tag_flags(tag) & ZEMT_FLAG_CHANGED, 0u) << "tag " << tag_id(tag);
    }
  }
};

// `n` bytes counting up by one from `first`.
inline std::vector<uint8_t> Pattern(size_t n, uint8_t first) { return Pattern(n, first, 1); }
