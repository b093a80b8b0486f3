// Documents on local files through the default I/O functions, where the
// writer lock, the flushes and the stamp of the edit protocol are real, and
// what libtiff reads of them; in the Windows build, which has no libtiff,
// what a fresh handle of the driver reads of them (fixtures/driver_judge.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/files.h"
#include "fixtures/local_document.h"
#ifdef _WIN32
#include "fixtures/driver_judge.h"
#else
#include "oracle/oracle.h"
#endif
#include "platform/files.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace commit_test {

#ifdef _WIN32
using DocumentState = judge::DocumentState;
inline DocumentState ReadState(const std::string &path) { return judge::ReadDocumentState(path); }
inline std::string Describe(const DocumentState &state) { return judge::DescribeState(state); }
#else
using DocumentState = oracle::DocumentState;
inline DocumentState ReadState(const std::string &path) { return oracle::ReadDocumentState(path); }
inline std::string Describe(const DocumentState &state) { return oracle::DescribeState(state); }
#endif

constexpr uint32_t kReadWrite = 2;

// Bytes counting up from `first` by `step`.
inline std::vector<uint8_t> Counting(size_t n, uint8_t first, uint8_t step) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i * step);
  return bytes;
}

// `pages` strip pages that differ in data, width and name.
inline fixtures::TiffBuilder DistinctPages(int pages, fixtures::ByteOrder order) {
  fixtures::TiffBuilder builder(order);
  for (int i = 1; i <= pages; ++i) {
    const auto width = static_cast<uint32_t>(4 + i % 8);
    std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(width, 2, 8, 1, 1);
    tags.push_back(fixtures::Ascii(tiff::kTagPageName, "page number " + std::to_string(i)));
    builder.AddStripPage({Counting(width, static_cast<uint8_t>(16 * i), 1), Counting(width, 7, 3)}, tags);
  }
  return builder;
}

// Sets a read page's ImageDescription and closes it: 0 or the close's code.
inline int32_t SetDescription(TiffDoc *doc, int32_t number, const std::string &text) {
  TiffPage *page = nullptr;
  if (int32_t rc = ZemTiffPageOpen(doc, &page, number, kPageModeRead); rc != 0) return rc;
  ZemtTagList *tags = ZemTiffPageTags(page);
  ZemtTag *tag = ZemtTagListFind(tags, tiff::kTagImageDescription);
  if (tag == nullptr) tag_add(tags, tiff::kTagImageDescription, ZEMT_TYPE_ASCII, ZEMT_FLAG_WRITE, &tag);
  ZemtTagSetValues(tag, 0, ZEMT_TYPE_ASCII, 0, text.c_str());
  return ZemTiffPageClose(page);
}

// Adds a new grey page of one strip as page `number` (past the last: appended).
inline int32_t InsertPage(TiffDoc *doc, int32_t number, uint8_t fill) {
  TiffPage *page = nullptr;
  if (int32_t rc = ZemTiffPageOpen(doc, &page, number, kPageModeInsert); rc != 0) return rc;
  ZemtTagList *tags = ZemTiffPageTags(page);
  ZemtTagSetLong(ZemtTagListFind(tags, tiff::kTagImageWidth), 8);
  ZemtTagSetLong(ZemtTagListFind(tags, tiff::kTagBitsPerSample), 8);
  const std::vector<uint8_t> strip(16, fill);
  if (ZemTiffPageWrite(page, strip.data(), 16) != 16) {
    ZemTiffPageClose(page);
    return ZemTiffError(doc);
  }
  return ZemTiffPageClose(page);
}

class LocalDocTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (TiffDoc *doc : handles_) ZemTiffFree(doc);
    platform::clear_file_faults();
    for (const std::string &path : paths_) std::filesystem::remove(path);
  }

  // A scratch path of this test, removed at its end.
  std::string Scratch(const std::string &stem) {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name() + "_" + stem;
    for (char &ch : name)
      if (ch == '/') ch = '_';
    paths_.push_back(fixtures::ScratchPath(name));
    return paths_.back();
  }

  // A handle of this test on `path`, freed at its end; null when it does not open.
  TiffDoc *Open(const std::string &path, uint32_t flags = kReadWrite) {
    TiffDoc *doc = OpenLocalDocument(path.c_str(), flags);
    if (doc != nullptr) handles_.push_back(doc);
    return doc;
  }
  void Free(TiffDoc *doc) {
    std::erase(handles_, doc);
    ZemTiffFree(doc);
  }

  static void AddProperty(TiffDoc *doc, uint32_t id, uint32_t type, uint32_t value) {
    ZemtTagList *props = ZemTiffDocTags(doc);
    ZemtTag *tag = ZemtTagListFind(props, id);
    if (tag == nullptr) {
      ASSERT_EQ(tag_add(props, id, type, 0, &tag), 0);
    }
    ASSERT_EQ(ZemtTagSetLong(tag, value), 0);
  }

  static DocumentState StateOf(const std::string &path) { return ReadState(path); }

 private:
  std::vector<TiffDoc *> handles_;
  std::vector<std::string> paths_;
};

}  // namespace commit_test
