#include <algorithm>
#include <cctype>
#include <filesystem>

#include "oracle/oracle.h"

namespace oracle {

std::vector<std::string> FixtureFiles() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(ZEM_LIBTIFF_FIXTURES, ec)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".tif" || ext == ".tiff")) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string FixtureTestName(const std::string &file) {
  std::string name = file;
  for (char &c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

}  // namespace oracle
