// Local documents for the rewrite on close: a scratch folder for the
// document and a temporary directory of the test's own, so that a test sees
// every file the rewrite makes and leaves.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/files.h"
#include "frame/tiff_doc.h"
#include "io/io_test_dir.h"
#include "platform/files.h"
#include "support/tiff_vocabulary.h"
#include "zemiftif.h"

namespace rewrite {

namespace fs = std::filesystem;

// Read and write access, no create: the documents exist.
inline constexpr uint32_t kReadWrite = 2;

// The names in a folder, sorted.
inline std::vector<std::string> entries(const fs::path &folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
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

  // Deletes pages first to last of the open document, as a host does.
  void DeletePages(int32_t first, int32_t last) const {
    ASSERT_EQ(ZemTiffDocPageDelete(doc, first, last), 0) << ZemTiffError(doc);
    ASSERT_EQ(doc->pagesDeleted, 1);
  }

  // The document's request that its close rewrite it (property 0x920).
  void AskForRewrite(uint32_t request = 1) const {
    ASSERT_EQ(ZemtTagSetLong(ZemtTagListFind(ZemTiffDocTags(doc), kPropRewrite), request), 0);
  }

  // The document's folder in /dev/shm and the temporary directory in the
  // build tree, when the two lie on different filesystems; false otherwise.
  bool UseTwoFilesystems() {
    const fs::path shm = "/dev/shm";
    const fs::path build = ZEM_BUILD_DIR;
    std::error_code ec;
    if (!fs::is_directory(shm, ec) || !fs::is_directory(build, ec)) return false;
    if (platform_device(shm) == platform_device(build)) return false;
    UseFolders(shm / dir_.filename(), build / "rewrite-scratch" / dir_.filename());
    return true;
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
  static uint64_t platform_device(const fs::path &path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_dev) : 0;
  }

  std::vector<fs::path> elsewhere_;
};

// Where a case keeps the document: on the temporary directory's
// filesystem, or on another one (when the machine has two).
struct Place {
  const char *name;
  bool otherFilesystem;
};
inline constexpr Place kPlaces[] = {{"same_filesystem", false}, {"other_filesystem", true}};

}  // namespace rewrite
