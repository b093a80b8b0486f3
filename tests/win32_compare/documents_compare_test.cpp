// The documents the Windows build writes equal those of the Linux build.
// The documents writer (win32/documents/) runs here as a Linux program into
// a scratch folder; libtiff must read each document silently with its pages
// in the order the writer's edits leave them. When $ZEM_WIN32_DOCUMENTS
// names the folder the Windows writer filled, every file there must equal
// the Linux one byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "oracle/oracle.h"
#include "support/tiff_vocabulary.h"
#include "win32_compare/folder_files.h"

namespace {

namespace fs = std::filesystem;

struct Expected {
  const char *name;
  std::vector<std::string> pages;  // the page names, in order
};

const std::vector<Expected> &expected_documents() {
  static const std::vector<Expected> documents = {
      {"batched_ii.tif", {"page G", "page B", "page D", "page E", "page A"}},
      {"batched_mm.tif", {"page G", "page B", "page D", "page E", "page A"}},
      {"before_data_ii.tif", {"page A", "page B", "page C"}},
      {"before_data_mm.tif", {"page A", "page B", "page C"}},
      {"compacted_ii.tif", {"page A", "page D"}},
      {"compacted_mm.tif", {"page A", "page D"}},
      {"created_ii.tif", {"page A", "page B", "page C"}},
      {"created_mm.tif", {"page A", "page B", "page C"}},
      {"edited_ii.tif", {"page F", "page D", "page A", "page E"}},
      {"edited_mm.tif", {"page F", "page D", "page A", "page E"}},
      {"memory_edited_ii.tif", {"page F", "page D", "page A", "page E"}},
      {"memory_edited_mm.tif", {"page F", "page D", "page A", "page E"}},
      {"wiped_ii.tif", {"page A", "page C", "page D"}},
      {"wiped_mm.tif", {"page A", "page C", "page D"}},
  };
  return documents;
}

using win32compare::bytes_of;
using win32compare::names_in;

class Win32Documents : public ::testing::Test {
 protected:
  // The writer runs once for the whole suite; its folder is this process's.
  static void SetUpTestSuite() {
    folder_ = fs::temp_directory_path() / ("zem-win32-compare-" + std::to_string(getpid()));
    const std::string command =
        "ZEM_DOCUMENTS_OUT='" + folder_.string() + "' '" ZEM_WRITE_DOCUMENTS "' >" + folder_.string() + ".log 2>&1";
    status_ = std::system(command.c_str());
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    fs::remove(folder_.string() + ".log", ignored);
  }
  void SetUp() override {
    ASSERT_EQ(status_, 0) << "the documents writer failed; its output is in " << folder_.string() << ".log";
  }

  static std::vector<std::string> expected_names() {
    std::vector<std::string> names;
    for (const Expected &document : expected_documents()) names.push_back(document.name);
    return names;
  }

  static void expect_read_silently(const fs::path &folder) {
    for (const Expected &document : expected_documents()) {
      const std::string path = (folder / document.name).string();
      const oracle::DocumentState state = oracle::ReadDocumentState(path);
      ASSERT_TRUE(state.opened) << path;
      EXPECT_TRUE(state.messages.empty()) << path << ": " << oracle::DescribeState(state);
      std::vector<std::string> pages;
      for (const oracle::PageState &page : state.pages) {
        const auto name = page.tags.find(tiff::kTagPageName);
        pages.push_back(name == page.tags.end() ? "<no page name>" : name->second);
        EXPECT_EQ(page.pieces.size(), 2u) << path;
      }
      EXPECT_EQ(pages, document.pages) << path;
    }
  }

  static inline fs::path folder_;
  static inline int status_ = -1;
};

TEST_F(Win32Documents, TheLinuxDocumentsReadSilentlyWithTheirPagesInOrder) {
  EXPECT_EQ(names_in(folder_), expected_names());
  expect_read_silently(folder_);
  // Four pages less two, rewritten without the dead bytes of the deleted:
  // smaller than three pages.
  EXPECT_LT(fs::file_size(folder_ / "compacted_ii.tif"), fs::file_size(folder_ / "created_ii.tif"));
  // A document the memory module keeps takes the same bytes as a file.
  for (const char *order : {"ii", "mm"}) {
    EXPECT_EQ(bytes_of(folder_ / ("memory_edited_" + std::string(order) + ".tif")),
              bytes_of(folder_ / ("edited_" + std::string(order) + ".tif")))
        << order;
  }
}

TEST_F(Win32Documents, TheWindowsDocumentsEqualTheLinuxOnesByteForByte) {
  const char *windows = std::getenv("ZEM_WIN32_DOCUMENTS");
  if (windows == nullptr || *windows == '\0') {
    GTEST_SKIP() << "ZEM_WIN32_DOCUMENTS names no folder: the Windows writer has not run before this test";
  }
  const fs::path other(windows);
  ASSERT_TRUE(fs::is_directory(other)) << other;
  ASSERT_EQ(names_in(other), expected_names());
  for (const std::string &name : expected_names()) {
    const std::string linuxBytes = bytes_of(folder_ / name);
    const std::string windowsBytes = bytes_of(other / name);
    ASSERT_FALSE(linuxBytes.empty()) << name;
    EXPECT_EQ(windowsBytes.size(), linuxBytes.size()) << name;
    const auto differ = std::mismatch(linuxBytes.begin(), linuxBytes.end(), windowsBytes.begin(), windowsBytes.end());
    EXPECT_TRUE(differ.first == linuxBytes.end() && differ.second == windowsBytes.end())
        << name << " differs first at byte " << (differ.first - linuxBytes.begin());
  }
  expect_read_silently(other);
}

}  // namespace
