// Local documents for the rewrite on close: a scratch folder for the
// document and a temporary directory of the test's own, so that a test sees
// every file the rewrite makes and leaves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "document/index.h"
#include "frame/position.h"
#include "frame/tiff_doc.h"
#include "io/io_test_dir.h"
#include "platform/files.h"
#include "support/byte_order.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"
#include "zemiftif.h"

namespace rewrite {

namespace fs = std::filesystem;

// Read and write access, no create: the documents exist.
inline constexpr uint32_t kReadWrite = 2;

inline std::vector<uint8_t> file_bytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put_bytes(const fs::path &path, const std::vector<uint8_t> &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The names in a folder, sorted.
inline std::vector<std::string> entries(const fs::path &folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::vector<uint32_t> long_values(ZemtTag *tag) {
  std::vector<uint32_t> values(tag_count(tag));
  if (!values.empty()) {
    EXPECT_EQ(ZemtTagGetValues(tag, 0, ZEMT_TYPE_LONG, values.size(), values.data()), 0);
  }
  return values;
}

inline void set_long_values(ZemtTag *tag, const std::vector<uint32_t> &values) {
  ASSERT_EQ(ZemtTagSetValues(tag, 0, ZEMT_TYPE_LONG, values.size(), values.data()), 0);
  ASSERT_EQ(ZemtTagSetCount(tag, values.size()), 0);
}

// What a delete of page k does, by hand: the link before it names the page
// after it, and the index forgets it. Its directory and data stay in the
// file as dead space.
inline void DropPage(TiffDoc *doc, uint32_t k) {
  ASSERT_GE(ZemTiffDocPageCount(doc), static_cast<int32_t>(k));
  std::vector<uint32_t> offsets = long_values(doc->ifdOffsets);
  std::vector<uint32_t> counts = long_values(doc->ifdEntryCounts);
  uint8_t field[tiff::kLinkSize];
  store32(field, k + 1 < offsets.size() ? offsets[k + 1] : 0, doc->bigEndian != 0);
  ASSERT_EQ(doc_seek(doc, index_link_position(doc, static_cast<int32_t>(k) - 1)), 0);
  ASSERT_GE(doc_write(doc, field, sizeof field), 0);
  offsets.erase(offsets.begin() + k);
  counts.erase(counts.begin() + k);
  set_long_values(doc->ifdOffsets, offsets);
  set_long_values(doc->ifdEntryCounts, counts);
}

class RewriteTest : public iotest::IoTest {
 protected:
  void SetUp() override {
    IoTest::SetUp();
    UseFolders(dir_ / "doc", dir_ / "tmp");
  }

  void TearDown() override {
    platform::clear_file_faults();
    FreeDocument();
    platform::override_temp_directory_for_tests("");
    IoTest::TearDown();
    for (const fs::path &folder : elsewhere_) fs::remove_all(folder);
  }

  // The document's folder and the temporary directory; a folder outside the
  // scratch folder is removed at the end as well.
  void UseFolders(const fs::path &docs, const fs::path &temp) {
    for (const fs::path &folder : {docs, temp}) {
      fs::create_directories(folder);
      if (folder.string().rfind(dir_.string(), 0) != 0) elsewhere_.push_back(folder);
    }
    docs_ = docs;
    temp_ = temp;
    platform::override_temp_directory_for_tests(temp_.string());
  }

  fs::path DocPath(const std::string &name = "doc.tif") const { return docs_ / name; }

  // Opens the document at `path` for reading and writing; 0 or the code.
  int32_t Open(const fs::path &path) {
    FreeDocument();
    if (int32_t rc = ZemTiffNew(&doc); rc != 0) return rc;
    const std::string text = path.string();
    ZemtTagList *properties = ZemTiffDocTags(doc);
    ZemtTagSetValues(ZemtTagListFind(properties, kPropPath), 0, ZEMT_TYPE_ASCII, 0, text.c_str());
    ZemtTagSetLong(ZemtTagListFind(properties, kPropOpenFlags), kReadWrite);
    return ZemTiffDocOpen(doc);
  }

  // What a page delete leaves behind, and the request that the close
  // rewrite the document.
  void AskForRewrite() {
    ASSERT_EQ(ZemtTagSetLong(ZemtTagListFind(ZemTiffDocTags(doc), kPropRewrite), 1), 0);
    doc->pagesDeleted = 1;
  }

  void FreeDocument() {
    if (doc != nullptr) ZemTiffFree(doc);
    doc = nullptr;
  }

  // Nothing the rewrite made is left: not in the temporary directory, not
  // beside the document.
  void ExpectNoTemporaryFile(const std::vector<std::string> &documents = {"doc.tif"}) const {
    EXPECT_EQ(entries(temp_), std::vector<std::string>{}) << "in the temporary directory";
    EXPECT_EQ(entries(docs_), documents) << "beside the document";
  }

  TiffDoc *doc = nullptr;
  fs::path docs_, temp_;

 private:
  std::vector<fs::path> elsewhere_;
};

}  // namespace rewrite
