// A scratch directory per test, helpers to name files in it for the wide and
// ANSI I/O functions, and a fixture that closes what a test left open.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "io/file_functions.h"
#include "platform/files.h"
#include "platform/text.h"

namespace iotest {

inline constexpr platform::FileOperation kFileOperations[] = {
    platform::FileOperation::Open,  platform::FileOperation::Read,  platform::FileOperation::Write,
    platform::FileOperation::Seek,  platform::FileOperation::Close, platform::FileOperation::Delete,
    platform::FileOperation::Rename};

inline constexpr uint32_t kReadWrite = platform::kAccessRead | platform::kAccessWrite;
inline constexpr uint32_t kShareAll = platform::kShareRead | platform::kShareWrite;

// A file of the files service, closed when it goes.
struct FileCloser {
  void operator()(platform::File *f) const { platform::file_close(f); }
};
using FilePtr = std::unique_ptr<platform::File, FileCloser>;

inline void clear_faults() {
  for (platform::FileOperation operation : kFileOperations) platform::inject_file_fault(operation, 0, 0);
}

class IoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Test programs run side by side, and so may two builds of them: the
    // folder is the test's and this process's alone.
    std::string leaf = std::string("zem-io-") + info->test_suite_name() + "-" + info->name() + "-" +
                       std::to_string(getpid()) + "-" + std::to_string(++serial);
    for (char &c : leaf) {
      if (c == '/') c = '_';
    }
    dir_ = std::filesystem::temp_directory_path() / leaf;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    clear_faults();
  }

  void TearDown() override {
    clear_faults();
    for (int32_t handle : handles_) FileClose(handle);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string local(const std::string &name) const { return (dir_ / name).string(); }
  std::u16string wide(const std::string &name) const { return platform::ansi_to_utf16(local(name)); }

  void put(const std::string &name, const std::string &bytes) const {
    std::ofstream(local(name), std::ios::binary) << bytes;
  }
  std::string get(const std::string &name) const {
    std::ifstream in(local(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool exists(const std::string &name) const { return std::filesystem::exists(local(name)); }

  // Handles from these are closed at the end of the test whatever happens.
  int32_t open(const std::string &name, uint32_t flags) {
    return keep(FileOpenW(wide(name).c_str(), 0, 0, nullptr, flags));
  }
  int32_t create(const std::string &name, uint32_t flags) {
    return keep(FileCreateW(wide(name).c_str(), 0, 0, nullptr, flags));
  }
  int32_t keep(int32_t handle) {
    if (handle > 0) handles_.push_back(handle);
    return handle;
  }

  int32_t write(int32_t handle, const std::string &bytes) { return FileWrite(handle, bytes.data(), bytes.size()); }
  std::string read(int32_t handle, uint32_t count) {
    std::string buffer(count, '\0');
    const int32_t got = FileRead(handle, buffer.data(), count);
    return got < 0 ? "<" + std::to_string(got) + ">" : buffer.substr(0, got);
  }

  std::filesystem::path dir_;
  std::vector<int32_t> handles_;
};

}  // namespace iotest
