// A document on the memory I/O table for the write tests: new or built by
// the TIFF builder, pages opened for writing or reading, and libtiff as the
// reader that judges what was written.
#pragma once

#include <gtest/gtest.h>
#include <cstdio>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/files.h"
#include "fixtures/memory_document.h"
#include "fixtures/param_names.h"
#include "oracle/oracle.h"
#include "page/tiff_page.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"
#include "tools/tiffbuild/tiff_builder.h"

constexpr const char *kDocName = "write.tif";

// A document's byte order, and whether a new page's directory gets room
// reserved in front of its data: the ways a write test runs its cases.
struct Layout {
  fixtures::ByteOrder order;
  bool reserve;
  bool big() const { return order == fixtures::ByteOrder::Big; }
};

inline std::string NameOf(const Layout &layout) {
  return std::string(fixtures::OrderName(layout.order)) + (layout.reserve ? "_reserve" : "");
}

inline auto AllLayouts() {
  using fixtures::ByteOrder;
  return ::testing::Values(Layout{ByteOrder::Little, false}, Layout{ByteOrder::Big, false},
                           Layout{ByteOrder::Little, true}, Layout{ByteOrder::Big, true});
}

class WriteTest : public MemoryDocumentTest {
 protected:
  WriteTest() : MemoryDocumentTest({.name = kDocName, .pagesClosedAtTheEnd = true, .closedBeforeFree = true}) {}
  // The files given to libtiff go with the test.
  ~WriteTest() override {
    for (const std::string &path : saved_) std::remove(path.c_str());
  }

  // A new, empty document in the given byte order.
  void NewDocument(bool big, bool ifdBeforeData) {
    ASSERT_EQ(ZemtTagSetLong(Prop(kPropByteOrder), big ? tiff::kByteOrderMotorola : tiff::kByteOrderIntel), 0);
    doc->ifdBeforeData = ifdBeforeData ? 1 : 0;
    ASSERT_EQ(ZemTiffDocOpen(doc), 0);
  }

  using MemoryDocumentTest::OpenDocument;
  void OpenDocument(const std::vector<uint8_t> &bytes, bool ifdBeforeData) {
    doc->ifdBeforeData = ifdBeforeData ? 1 : 0;
    OpenDocument(bytes);
  }

  TiffPage *OpenPage(int32_t number, uint32_t mode) {
    TiffPage *page = nullptr;
    EXPECT_EQ(ZemTiffPageOpen(doc, &page, number, mode), 0) << "page " << number << " mode " << mode;
    return page;
  }

  static void SetLong(TiffPage *page, uint32_t id, uint32_t v) { ASSERT_EQ(ZemtTagSetLong(Tag(page, id), v), 0); }

  // A new page of `strips`, 8-bit grey, `width` bytes per row; closed.
  int32_t WritePage(int32_t number, uint32_t mode, const std::vector<std::vector<uint8_t>> &strips, uint32_t width = 16,
                    bool endLastStrip = false) {
    TiffPage *page = OpenPage(number, mode);
    if (page == nullptr) return -1;
    SetLong(page, tiff::kTagImageWidth, width);
    SetLong(page, tiff::kTagBitsPerSample, 8);
    SetLong(page, tiff::kTagPhotometric, tiff::kPhotometricBlackIsZero);
    for (size_t k = 0; k < strips.size(); ++k) {
      const auto n = static_cast<int32_t>(strips[k].size());
      EXPECT_EQ(ZemTiffPageWrite(page, strips[k].data(), static_cast<uint32_t>(n)), n);
      if (k + 1 < strips.size() || endLastStrip) {
        EXPECT_EQ(ZemTiffPageWrite(page, nullptr, 0), 0);
      }
    }
    if (!strips.empty()) SetLong(page, tiff::kTagRowsPerStrip, static_cast<uint32_t>(strips[0].size()) / width);
    return ZemTiffPageClose(page);
  }

  // Gives `to` the tags `ids` of `from` with all their values, as a host
  // copies a page's tags; a tag `to` lacks is added with the source's type.
  static void CopyTagValues(TiffPage *from, TiffPage *to, const std::vector<uint32_t> &ids) {
    for (uint32_t id : ids) {
      ZemtTag *source = Tag(from, id);
      ASSERT_NE(source, nullptr) << id;
      ZemtTag *copy = Tag(to, id);
      if (copy == nullptr) {
        ASSERT_EQ(tag_add(ZemTiffPageTags(to), id, tag_type(source), ZEMT_FLAG_WRITE, &copy), 0);
      }
      const std::vector<uint32_t> values = Values(source);
      ASSERT_EQ(ZemtTagSetValues(copy, 0, ZEMT_TYPE_LONG, values.size(), values.data()), 0);
    }
  }

  // Hands every result of page read on `from`, 0 included, to page write on
  // `to` until the data are exhausted.
  void CopyData(TiffPage *from, TiffPage *to) {
    std::vector<uint8_t> block(100);
    for (int32_t got; (got = ZemTiffPageRead(from, block.data(), block.size())) >= 0;)
      ASSERT_EQ(ZemTiffPageWrite(to, block.data(), static_cast<uint32_t>(got)), got);
    EXPECT_EQ(ZemTiffError(doc), kErrDataExhausted);
  }

  // The document as a file libtiff can open.
  // The file is named after the test: ctest runs tests side by side.
  std::string SaveForLibtiff() const {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char &ch : name)
      if (ch == '/') ch = '_';
    std::string path = fixtures::ScratchPath(name);
    saved_.push_back(path);
    std::vector<uint8_t> bytes = Bytes();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 private:
  mutable std::vector<std::string> saved_;
};

// `n` bytes counting up by seven from `first`.
inline std::vector<uint8_t> Pattern(size_t n, uint8_t first) { return Pattern(n, first, 7); }

// Tests give pages private tags from 65000 up, which libtiff does not know
// and says so; every other warning counts.
inline bool OnlyPrivateTagWarnings(const std::vector<std::string> &warnings) {
  for (const std::string &w : warnings) {
    const std::string marker = "Unknown field with tag ";
    const size_t at = w.find(marker);
    if (at == std::string::npos || std::stoul(w.substr(at + marker.size())) < 65000) return false;
  }
  return true;
}

// Expects libtiff to read the document silently with these pages' strips.
inline void ExpectLibtiffPages(const std::string &path, const std::vector<std::vector<std::vector<uint8_t>>> &pages) {
  oracle::LibtiffFile lt(path);
  ASSERT_TRUE(lt.ok()) << lt.messages();
  ASSERT_EQ(lt.DirectoryCount(), static_cast<int>(pages.size())) << lt.messages();
  for (size_t p = 0; p < pages.size(); ++p) {
    ASSERT_TRUE(lt.SetDirectory(static_cast<int>(p))) << lt.messages();
    oracle::DirectoryInfo info = lt.Info();
    ASSERT_EQ(info.offsets.size(), pages[p].size()) << "page " << p + 1;
    for (size_t s = 0; s < pages[p].size(); ++s) {
      auto raw = lt.RawPiece(static_cast<uint32_t>(s));
      ASSERT_TRUE(raw.has_value()) << "page " << p + 1 << " strip " << s << "\n" << lt.messages();
      EXPECT_EQ(*raw, pages[p][s]) << "page " << p + 1 << " strip " << s;
    }
  }
  EXPECT_TRUE(OnlyPrivateTagWarnings(lt.warnings()) && lt.errors().empty()) << lt.messages();
}
