// A document on the memory I/O table and pages opened from it, for the page
// tests. Pages are freed with PageRelease so that these tests depend on open
// and read alone.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/mem_io.h"
#include "frame/tiff_doc.h"
#include "page/tiff_page.h"
#include "support/tags.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace memio = fixtures::memio;

struct PageDeleter {
  void operator()(TiffPage *page) const { PageRelease(page); }
};
using PagePtr = std::unique_ptr<TiffPage, PageDeleter>;

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memio::Reset();
    ASSERT_EQ(ZemTiffNew(&doc), 0);
    ASSERT_EQ(memio::Install(doc), 0);
    ASSERT_EQ(ZemtTagSetValues(Prop(kPropPath), 0, ZEMT_TYPE_ASCII, 0, "page.tif"), 0);
  }

  void TearDown() override {
    ASSERT_EQ(doc->openPages.next, &doc->openPages) << "a test left a page open";
    ZemTiffFree(doc);
    EXPECT_EQ(memio::OpenHandles(), 0);
  }

  ZemtTag *Prop(uint32_t id) { return ZemtTagListFind(ZemTiffDocTags(doc), id); }

  void OpenDocument(const std::vector<uint8_t> &bytes) {
    memio::Put("page.tif", bytes);
    ASSERT_EQ(ZemTiffDocOpen(doc), 0);
  }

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

  static ZemtTag *Tag(TiffPage *page, uint32_t id) { return ZemtTagListFind(ZemTiffPageTags(page), id); }

  // Every value of a tag as LONGs, or as RATIONAL numerator/denominator pairs.
  static std::vector<uint32_t> Values(ZemtTag *tag, uint32_t type = ZEMT_TYPE_LONG) {
    const uint32_t n = tag_count(tag);
    const uint32_t per = type == ZEMT_TYPE_RATIONAL ? 2 : 1;
    std::vector<uint32_t> v(size_t{n} * per);
    if (n != 0) {
      EXPECT_EQ(ZemtTagGetValues(tag, 0, type == ZEMT_TYPE_RATIONAL ? type : uint32_t{ZEMT_TYPE_LONG}, n, v.data()), 0);
    }
    return v;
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

  TiffDoc *doc = nullptr;
};

// `n` bytes counting up from `first`, so that every strip is recognisable.
inline std::vector<uint8_t> Pattern(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

inline const char *OrderName(fixtures::ByteOrder order) {
  return order == fixtures::ByteOrder::Big ? "Motorola" : "Intel";
}
