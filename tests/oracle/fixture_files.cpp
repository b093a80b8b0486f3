/*
 * Lists the TIFF files of the fixture folder in name order, turns a file name into a test name,
 * and words the reason for a skip when the folder is absent.
 */
#include <algorithm>
#include <filesystem>

#include "fixtures/param_names.h"
#include "oracle/oracle.h"

namespace oracle {

std::vector<std::string> FixtureFiles() {
  std::vector<std::string> names;
  std::error_code ec;
  // With `ec` passed, a folder that cannot be opened gives an empty range, and so an empty list,
  // where the plain constructor would throw.
  for (const auto &e : std::filesystem::directory_iterator(ZEM_LIBTIFF_FIXTURES, ec)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".tif" || ext == ".tiff")) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string FixtureTestName(const std::string &file) { return fixtures::TestName(file); }

bool FixtureFolderExists() { return std::filesystem::is_directory(ZEM_LIBTIFF_FIXTURES); }

std::string MissingFixtureFolder() {
  return std::string("no folder of TIFF files at ") + ZEM_LIBTIFF_FIXTURES + " (ZEM_FIXTURES_DIR): nothing to compare";
}

}  // namespace oracle
