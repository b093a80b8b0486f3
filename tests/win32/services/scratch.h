// Scratch folders of the services tests, named after the suite and the
// process (programs of two builds run side by side), and the folder the
// test program lies in, beside which the build puts its helper DLLs.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace services {

inline std::filesystem::path program_directory() {
  wchar_t path[MAX_PATH * 4] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

// The helper DLLs that tests/win32/services/win32.cmake builds.
inline std::filesystem::path helper_directory() { return program_directory() / "services"; }

// A fresh, empty folder for as long as this lives.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string &name)
      : path_(std::filesystem::temp_directory_path() /
              ("zem-services-" + name + "-" + std::to_string(GetCurrentProcessId()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;
  const std::filesystem::path &path() const { return path_; }
  // The folder as the platform layer's paths spell it (UTF-8).
  std::string text() const { return as_text(path_); }
  static std::string as_text(const std::filesystem::path &path) {
    const std::u8string units = path.u8string();
    return std::string(units.begin(), units.end());
  }

 private:
  std::filesystem::path path_;
};

}  // namespace services
