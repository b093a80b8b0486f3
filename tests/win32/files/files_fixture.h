// A scratch folder per test in the system's temporary folder, named after
// the suite, the test and the process, and helpers that look at what the
// files service left there through the W functions of Windows itself.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace win32files {

inline constexpr uint32_t kBoth = platform::kAccessRead | platform::kAccessWrite;
inline constexpr uint32_t kShareBoth = platform::kShareRead | platform::kShareWrite;

// UTF-16 of the ASCII and other BMP text the tests name files with.
std::wstring widen(const std::string &utf8);
std::string narrow(const std::wstring &wide);

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The UTF-8 path of `name` in the scratch folder, and its UTF-16 form.
  std::string path(const std::string &name) const { return dir_ + name; }
  std::wstring wide(const std::wstring &name) const { return widen(dir_) + name; }
  std::wstring wide(const std::string &name) const { return widen(path(name)); }

  // Writes `bytes` as the whole file `name`, through CreateFileW.
  void put(const std::string &name, const std::string &bytes) const;
  // The whole file, or "<missing>".
  std::string contents(const std::string &name) const;
  bool exists(const std::string &name) const;
  // The names FindFirstFileW lists in the scratch folder, "." and ".." left out.
  std::vector<std::wstring> listing() const;

  // Opens with the service and keeps the file for TearDown to close.
  platform::File *open(const std::string &name, uint32_t access, uint32_t share,
                       platform::Disposition disposition = platform::Disposition::OpenExisting,
                       uint32_t attributes = platform::kAttrNormal);
  void close(platform::File *file);

 private:
  std::string dir_;
  std::vector<platform::File *> open_;
};

}  // namespace win32files
