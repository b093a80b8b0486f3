// The tool's commands on Windows end as on Linux and leave the same bytes.
// The script of tests/win32/tool runs here with the Linux zemtiff and
// sample maker in a scratch folder: every step must end with its status.
// When $ZEM_WIN32_TOOL_RUNS names the folder zemtiff.exe filled under Wine,
// it must hold the same files, each equal byte for byte, the outputs of
// each step (its standard output and error) too once each folder's own
// name in them reads "{dir}".
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "win32/tool/tool_script.h"
#include "win32_compare/folder_files.h"

namespace {

namespace fs = std::filesystem;

using win32compare::bytes_of;
using win32compare::names_in;

std::string without_folder(std::string text, const std::string &folder) {
  for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
    text.replace(at, folder.size(), "{dir}");
  }
  return text;
}

bool is_step_output(const std::string &name) {
  return name.ends_with(".out") || name.ends_with(".err");
}

// Each line up to its last ": ", where the system's own words begin.
std::string without_system_words(const std::string &text) {
  std::string out;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    const size_t words = line.rfind(": ");
    out += (words == std::string::npos ? line : line.substr(0, words)) + "\n";
    begin = end + 1;
  }
  return out;
}

class Win32Tool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = fs::temp_directory_path() / ("zem-win32-tool-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    toolruns::MakeBuiltInputs(folder_);
    steps_ = toolruns::Steps(folder_.string(), fs::is_directory(ZEM_LIBTIFF_FIXTURES) ? ZEM_LIBTIFF_FIXTURES : "");
    statuses_ = toolruns::RunSteps(steps_, {ZEM_TOOL, ZEM_SAMPLE}, folder_);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  static inline fs::path folder_;
  static inline std::vector<toolruns::Step> steps_;
  static inline std::vector<int> statuses_;
};

TEST_F(Win32Tool, EveryStepEndsWithItsStatusOnLinux) {
  ASSERT_EQ(statuses_.size(), steps_.size());
  for (size_t i = 0; i < steps_.size(); ++i) {
    EXPECT_EQ(statuses_[i], steps_[i].status)
        << steps_[i].name << ": " << bytes_of(folder_ / toolruns::ErrName(i, steps_[i]));
  }
}

TEST_F(Win32Tool, TheWindowsToolLeavesTheSameBytes) {
  const char *windows = std::getenv("ZEM_WIN32_TOOL_RUNS");
  if (windows == nullptr || *windows == '\0') {
    GTEST_SKIP() << "ZEM_WIN32_TOOL_RUNS names no folder: the Windows tool has not run before this test";
  }
  const fs::path other = fs::path(windows).lexically_normal();
  ASSERT_TRUE(fs::is_directory(other)) << other;
  const std::vector<std::string> names = names_in(folder_);
  ASSERT_EQ(names_in(other), names);
  std::vector<std::string> systemWords;
  for (size_t i = 0; i < steps_.size(); ++i) {
    if (steps_[i].systemWords) systemWords.push_back(toolruns::ErrName(i, steps_[i]));
  }
  for (const std::string &name : names) {
    std::string linuxBytes = bytes_of(folder_ / name), windowsBytes = bytes_of(other / name);
    if (is_step_output(name)) {
      linuxBytes = without_folder(linuxBytes, folder_.string());
      windowsBytes = without_folder(windowsBytes, other.string());
    }
    if (std::find(systemWords.begin(), systemWords.end(), name) != systemWords.end()) {
      EXPECT_NE(linuxBytes.find(": "), std::string::npos) << name << ": " << linuxBytes;
      linuxBytes = without_system_words(linuxBytes);
      windowsBytes = without_system_words(windowsBytes);
    }
    EXPECT_EQ(windowsBytes.size(), linuxBytes.size()) << name;
    const auto differ = std::mismatch(linuxBytes.begin(), linuxBytes.end(), windowsBytes.begin(), windowsBytes.end());
    if (is_step_output(name)) {
      EXPECT_EQ(windowsBytes, linuxBytes) << name;
    } else {
      EXPECT_TRUE(differ.first == linuxBytes.end() && differ.second == windowsBytes.end())
          << name << " differs first at byte " << (differ.first - linuxBytes.begin());
    }
  }
}

}  // namespace
